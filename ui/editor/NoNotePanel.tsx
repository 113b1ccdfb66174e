// What the editor pane shows while no note is open: a welcome for an empty
// library, the download wait of a first sync, or a hint to pick a note.
import { shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { Button, Icon, Spinner } from "../kit";

export type NoNoteKind = "drop" | "loading" | "welcome" | "hint";

export interface NoNoteSituation {
  /** Notes outside the trash; undefined until counted. */
  totalNotes: number | undefined;
  viewIsAll: boolean;
  searchBlank: boolean;
  dragging: boolean;
  signedIn: boolean;
  syncing: boolean;
}

/** Which panel to show; null draws nothing (the count is not known yet). */
export function noNoteKind(s: NoNoteSituation): NoNoteKind | null {
  if (s.totalNotes === undefined) return null;
  if (s.dragging) return "drop";
  if (s.totalNotes === 0 && s.viewIsAll && s.searchBlank) {
    if (s.signedIn && s.syncing) return "loading";
    return "welcome";
  }
  return "hint";
}

export interface NoNotePanelProps {
  kind: NoNoteKind | null;
  signedIn: boolean;
  onNewNote: () => void;
  /** Opens the sign-up; offered only without an account. */
  onSync?: () => void;
}

export function NoNotePanel({ kind, signedIn, onNewNote, onSync }: NoNotePanelProps) {
  useLanguage();
  if (kind === null) return <div class="ed-empty" />;
  if (kind === "drop") {
    return (
      <div class="ed-empty">
        <p>{shellMsg("ed.dropHere")}</p>
      </div>
    );
  }
  if (kind === "loading") {
    return (
      <div class="ed-empty" role="status">
        <Spinner />
        <h2>{shellMsg("welcome.loading")}</h2>
        <p>{shellMsg("welcome.loadingText")}</p>
      </div>
    );
  }
  if (kind === "welcome") {
    return (
      <div class="ed-empty ed-welcome">
        <Icon name="lock" size={48} class="ed-empty-icon" />
        <h2>{signedIn ? shellMsg("list.emptyAll") : shellMsg("welcome.title")}</h2>
        <p>{signedIn ? shellMsg("welcome.textSignedIn") : shellMsg("welcome.text")}</p>
        <div class="ed-empty-actions">
          <Button variant="primary" icon="newNote" shortcut={SHORTCUTS["new-note"]} onClick={onNewNote}>
            {shellMsg("list.newNote")}
          </Button>
          {!signedIn && onSync && <Button onClick={onSync}>{shellMsg("welcome.sync")}</Button>}
        </div>
        {!signedIn && <p class="ed-empty-hint">{shellMsg("welcome.syncHint")}</p>}
      </div>
    );
  }
  return (
    <div class="ed-empty">
      <Icon name="allNotes" size={40} class="ed-empty-icon" />
      <h2>{shellMsg("ed.noteOpen")}</h2>
      <p>{shellMsg("ed.noteOpenText")}</p>
    </div>
  );
}
