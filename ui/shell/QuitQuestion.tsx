// Asked when quitting found edits that could not be written. It stays usable
// above the lock screen; closing it in any way means staying.
import { shellMsg, useLanguage } from "../i18n";
import { Button, Dialog } from "../kit";
import type { QuitAnswer } from "./quitting";

export function QuitQuestion({ onAnswer }: { onAnswer(answer: QuitAnswer): void }) {
  useLanguage();
  return (
    <Dialog
      title={shellMsg("quit.title")}
      role="alertdialog"
      describedBy="quit-question-text"
      lockExempt
      onClose={() => onAnswer("stay")}
      footer={
        <>
          <Button variant="danger" onClick={() => onAnswer("quit")}>
            {shellMsg("quit.anyway")}
          </Button>
          <Button variant="primary" autofocus onClick={() => onAnswer("stay")}>
            {shellMsg("quit.stay")}
          </Button>
        </>
      }
    >
      <p class="modal-text" id="quit-question-text">
        {shellMsg("quit.body")}
      </p>
    </Dialog>
  );
}
