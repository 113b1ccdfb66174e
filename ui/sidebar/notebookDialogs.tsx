// The sidebar's dialogs for notebooks and tags: naming a new notebook,
// renaming, moving elsewhere in the tree, moving to the trash and deleting a
// tag. Each change is followed by `bump`; a failure becomes an error notice.
import type { NotebookNode } from "../../core/store/notesRepo";
import { useApp } from "../app";
import { flushAll } from "../editor/flushRegistry";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button, ConfirmDialog, Dialog, PromptDialog, failureMessage } from "../kit";
import { moveTargets, rowIndent } from "./tree";

const titleOf = (title: string) => (title.trim() === "" ? msg("common.untitled") : title);

function useFailureNotice() {
  const app = useApp();
  return (failure: unknown) => void app.toast(failureMessage(failure), { error: true });
}

export interface NewNotebookDialogProps {
  /** Made inside this notebook; at the top level when null. */
  parentId: string | null;
  onCreated(id: string): void;
  onClose(): void;
}

export function NewNotebookDialog({ parentId, onCreated, onClose }: NewNotebookDialogProps) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  return (
    <PromptDialog
      title={parentId === null ? msg("sb.newNotebook") : msg("sb.nestedTitle")}
      label={shellMsg("nb.name")}
      confirmLabel={msg("common.done")}
      onSubmit={async (name) => {
        try {
          const notebook = await app.services.repo.createNotebook(name, parentId);
          app.bump();
          onCreated(notebook.id);
        } catch (failure) {
          fail(failure);
        }
      }}
      onClose={onClose}
    />
  );
}

export function RenameNotebookDialog({ id, title, onClose }: { id: string; title: string; onClose(): void }) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  return (
    <PromptDialog
      title={shellMsg("nb.rename")}
      label={shellMsg("nb.name")}
      initial={title}
      confirmLabel={msg("common.save")}
      onSubmit={async (name) => {
        try {
          await app.services.repo.renameNotebook(id, name);
          app.bump();
        } catch (failure) {
          fail(failure);
        }
      }}
      onClose={onClose}
    />
  );
}

export interface MoveNotebookDialogProps {
  id: string;
  title: string;
  tree: readonly NotebookNode[];
  onMoved(parentId: string | null): void;
  onClose(): void;
}

export function MoveNotebookDialog({ id, title, tree, onMoved, onClose }: MoveNotebookDialogProps) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  const move = async (parentId: string | null) => {
    onClose();
    try {
      await app.services.repo.moveNotebook(id, parentId);
      app.bump();
      onMoved(parentId);
    } catch (failure) {
      fail(failure);
    }
  };
  return (
    <Dialog
      title={shellMsg("nb.moveTitle", { title: titleOf(title) })}
      onClose={onClose}
      footer={<Button onClick={onClose}>{msg("common.cancel")}</Button>}
    >
      <div class="sb-move-list">
        {moveTargets(tree, id).map((target) => (
          <Button
            key={target.id ?? ""}
            variant="flat"
            class="sb-move-item"
            icon={target.id === null ? "allNotes" : "notebook"}
            onClick={() => void move(target.id)}
          >
            <span style={{ paddingLeft: target.id === null ? 0 : `${rowIndent(target.depth) - 6}px` }}>
              {target.id === null ? shellMsg("nb.topLevel") : titleOf(target.title)}
            </span>
          </Button>
        ))}
      </div>
    </Dialog>
  );
}

export function RenameTagDialog({ id, name, onClose }: { id: string; name: string; onClose(): void }) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  return (
    <PromptDialog
      title={shellMsg("tag.rename")}
      label={shellMsg("tag.renameTitle")}
      initial={name}
      confirmLabel={msg("common.save")}
      onSubmit={async (value) => {
        try {
          await app.services.repo.renameTag(id, value);
          app.bump();
        } catch (failure) {
          fail(failure);
        }
      }}
      onClose={onClose}
    />
  );
}

export function DeleteTagDialog({ id, name, onDeleted, onClose }: { id: string; name: string; onDeleted(): void; onClose(): void }) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  return (
    <ConfirmDialog
      title={msg("sb.deleteTagTitle")}
      text={msg("sb.deleteTagBody", { name })}
      confirmLabel={msg("common.delete")}
      danger
      onConfirm={async () => {
        try {
          await app.services.repo.deleteTag(id);
          app.bump();
          onDeleted();
        } catch (failure) {
          fail(failure);
        }
      }}
      onClose={onClose}
    />
  );
}

export interface TrashNotebookDialogProps {
  id: string;
  title: string;
  /** The notebook and what was nested in it are in the trash. */
  onTrashed(): void;
  onClose(): void;
}

export function TrashNotebookDialog({ id, title, onTrashed, onClose }: TrashNotebookDialogProps) {
  useLanguage();
  const app = useApp();
  const fail = useFailureNotice();
  const shown = titleOf(title);
  return (
    <ConfirmDialog
      title={msg("sb.trashConfirmTitle", { title: shown })}
      text={msg("sb.restoreHint", { what: "" }).trim()}
      confirmLabel={shellMsg("nb.moveToTrash")}
      danger
      onConfirm={async () => {
        try {
          // Notes inside may be open with typing not yet written.
          await flushAll();
        } catch (failure) {
          app.toast(shellMsg("ed.saveFailed", { message: failureMessage(failure) }), { error: true });
          return;
        }
        try {
          await app.services.repo.moveToTrash(id);
        } catch (failure) {
          fail(failure);
          return;
        }
        app.bump();
        onTrashed();
        app.toast(msg("sb.trashedToast", { title: shown }), {
          action: {
            label: msg("common.undo"),
            run: () => {
              app.services.repo.restore(id).then(() => app.bump(), fail);
            },
          },
        });
      }}
      onClose={onClose}
    />
  );
}
