// The main window with the screens built beside it plugged in: the settings,
// import, export and version history dialogs, and the update notice once per window.
import { ExportDialog } from "../../importexport/dialog/ExportDialog";
import { ImportDialog } from "../../importexport/dialog/ImportDialog";
import { HistoryDialog } from "../history/HistoryDialog";
import { SettingsDialog } from "../settings/SettingsDialog";
import { UpdateNotice } from "../settings/UpdateNotice";
import { MainWindow, type ShellScreens, type WindowMemory } from "../shell/MainWindow";

export interface AppWindowProps {
  screens?: ShellScreens;
  memory?: WindowMemory;
}

export function AppWindow({ screens = {}, memory }: AppWindowProps) {
  const plugged: ShellScreens = {
    ...screens,
    dialogs: {
      settings: (_dialog, close) => <SettingsDialog onClose={close} />,
      import: (_dialog, close) => <ImportDialog onClose={close} />,
      export: (_dialog, close) => <ExportDialog onClose={close} />,
      history: (dialog, close) => <HistoryDialog noteId={dialog.noteId} onClose={close} />,
      ...screens.dialogs,
    },
  };
  return (
    <>
      <MainWindow screens={plugged} memory={memory} />
      <UpdateNotice />
    </>
  );
}
