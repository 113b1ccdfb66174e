// The editor pane: toolbar, title, tags, formatting bar and the body, over
// the pane logic of one opened note. The window layout mounts it with the note
// to show and owns the focus intent and the preview switch.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import { isTrashed } from "../../core/store/item";
import type { NotebookNode } from "../../core/store/notesRepo";
import { useApp, useQuery } from "../app";
import { AttachmentStrip } from "../attachments/AttachmentStrip";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { Button, Icon, IconButton, SegmentedControl, Select, type SelectOption } from "../kit";
import { NotePreview } from "../preview/NotePreview";
import { FormatBar } from "./FormatBar";
import { type FlushRegistry, flushRegistry } from "./flushRegistry";
import { type KeptBuffers, keptBuffers } from "./keptBuffers";
import { MarkdownEditor } from "./MarkdownEditor";
import { type FocusIntent, type FocusTarget, NotePane } from "./notePane";
import { TagsRow } from "./TagsRow";
import { noteTagNames } from "./tags";
import "./editor.css";

/** What the shell may ask of the open editor. */
export interface EditorHandle {
  /** Inserts a text as its own block and stores the body at once. */
  insertBlock(text: string): void;
  /** Whether insertBlock has a body to go into (not for a note in the trash). */
  canInsert(): boolean;
  focusTitle(): void;
  /** The text editor when it can be edited, else the preview, else the title. */
  focusMain(): void;
  /** Act only while the text editor has the focus; false when they did nothing. */
  undo(): boolean;
  redo(): boolean;
  hasFocus(): boolean;
}

export interface PreviewSlotProps {
  body: string;
  trashed: boolean;
  version: number;
  /** A task box was clicked on this zero-based source line. */
  onToggleTask(line: number): void;
  /** A link to another note was followed. */
  onOpenNote(id: string): void;
}

export interface NoteEditorProps {
  noteId: string;
  focusIntent: FocusIntent;
  /** The intent was used; the shell sets it back to `auto`. */
  onFocusIntentUsed?: () => void;
  preview: boolean;
  onPreviewChange: (on: boolean) => void;
  /** The note left this pane (trashed, restored or deleted elsewhere). */
  onGone: () => void;
  /** Open this note instead (the open one was created again). */
  onOpenNote: (id: string) => void;
  onHandle?: (handle: EditorHandle | null) => void;
  onAttach?: () => void;
  onHistory?: (noteId: string) => void;
  /** Files are being dragged over the window. */
  dragging?: boolean;
  /** The rendered body; the Markdown preview unless given. */
  renderPreview?: (props: PreviewSlotProps) => ComponentChildren;
  /** The strip of the attachments the committed body refers to; the standard strip unless given. */
  attachments?: (noteId: string, body: string) => ComponentChildren;
  /** The application's own unless given. */
  registry?: FlushRegistry;
  kept?: KeptBuffers;
}

/** A fresh pane for every note opened. */
export function NoteEditor(props: NoteEditorProps) {
  return <NotePaneView key={props.noteId} {...props} />;
}

function notebookOptions(tree: readonly NotebookNode[] | undefined): SelectOption<string>[] {
  const options: SelectOption<string>[] = [{ value: "", label: msg("list.noNotebook") }];
  const walk = (nodes: readonly NotebookNode[]) => {
    for (const node of nodes) {
      const title = node.notebook.title.trim() === "" ? msg("common.untitled") : node.notebook.title;
      options.push({ value: node.notebook.id, label: "\u00a0\u00a0".repeat(node.depth) + title });
      walk(node.children);
    }
  };
  walk(tree ?? []);
  return options;
}

function NotePaneView(props: NoteEditorProps) {
  useLanguage();
  const app = useApp();
  const { version } = app;
  const { preview } = props;
  const latest = useRef({ props, app });
  latest.current = { props, app };
  const [, redraw] = useReducer<number, void>((n) => n + 1, 0);
  const registry = props.registry ?? flushRegistry;
  const repo = app.services.repo;
  const [pane] = useState(
    () =>
      new NotePane(
        props.noteId,
        {
          repo,
          bump: () => latest.current.app.bump(),
          toast: (text, options) => void latest.current.app.toast(text, options),
          registry,
          kept: props.kept ?? keptBuffers,
        },
        {
          onGone: () => latest.current.props.onGone(),
          onOpen: (id) => latest.current.props.onOpenNote(id),
          onUpdate: () => redraw(),
        },
      ),
  );
  const editorHost = useRef<HTMLDivElement>(null);
  const titleField = useRef<HTMLInputElement>(null);
  const previewRegion = useRef<HTMLDivElement>(null);
  const editor = useRef<MarkdownEditor | null>(null);

  const notebooks = useQuery(() => repo.notebookTree(), []).data;
  const tags = useQuery(() => repo.listTags(), []).data;

  const focusMain = () => {
    if (editor.current && !latest.current.props.preview && pane.status === "editing") editor.current.focus();
    else if (previewRegion.current) previewRegion.current.focus();
    else titleField.current?.focus();
  };
  const applyFocus = (target: FocusTarget) => {
    if (target === "title") titleField.current?.focus();
    else if (target === "body") editor.current?.focus();
    else if (target === "main") focusMain();
    else if (target === "preview") previewRegion.current?.focus();
  };

  // Load, and close when the pane goes. Started before the frame is drawn and
  // before the toolbar's queries, so the store reads the note first.
  useLayoutEffect(() => {
    let pendingFocus: FocusTarget = null;
    pane.load(latest.current.props.focusIntent, latest.current.props.preview).then((target) => {
      if (pane.closed) return;
      pendingFocus = target;
      // The text editor is made on the render that follows the load.
      requestAnimationFrame(() => {
        if (!pane.closed) applyFocus(pendingFocus);
      });
      latest.current.props.onFocusIntentUsed?.();
    });
    const onWindowBlur = () => void registry.flushAll().catch(() => undefined);
    window.addEventListener("blur", onWindowBlur);
    return () => {
      window.removeEventListener("blur", onWindowBlur);
      void pane.close();
    };
  }, []);

  // The text editor lives while the note is being edited.
  const editing = pane.status === "editing";
  useEffect(() => {
    if (!editing || !editorHost.current) return;
    const view = new MarkdownEditor({
      parent: editorHost.current,
      doc: pane.body,
      placeholder: msg("note.bodyPlaceholder"),
      label: shellMsg("ed.bodyLabel"),
      editable: !latest.current.props.preview,
      onChange: () => pane.bodyChanged(),
      onBlur: () => pane.commitBody(),
    });
    editor.current = view;
    pane.attachBody({ getDoc: () => view.getDoc(), setDoc: (text) => view.setDoc(text) });
    return () => {
      pane.commitBody();
      pane.attachBody(null);
      editor.current = null;
      view.destroy();
    };
  }, [editing]);

  // The handle is published once the note is shown, trashed ones included (their main area is the preview).
  const shown = editing || pane.status === "trashed";
  useEffect(() => {
    if (!shown) return;
    const publish = latest.current.props.onHandle;
    publish?.({
      insertBlock: (text) => {
        const view = editor.current;
        if (!view) return;
        view.insertBlock(text);
        pane.bodyChanged();
        pane.commitBody();
      },
      canInsert: () => editor.current !== null && pane.status === "editing",
      focusTitle: () => titleField.current?.focus(),
      focusMain,
      undo: () => !!editor.current?.hasFocus() && editor.current.undo(),
      redo: () => !!editor.current?.hasFocus() && editor.current.redo(),
      hasFocus: () => !!editor.current?.hasFocus(),
    });
    return () => publish?.(null);
  }, [shown]);

  useEffect(() => {
    pane.previewChanged(preview);
    editor.current?.setEditable(!preview);
  }, [preview]);

  const firstVersion = useRef(version);
  useEffect(() => {
    if (version === firstVersion.current) return;
    // A failed look at the stored note changes nothing shown; the next change looks again.
    if (pane.status === "editing") pane.versionChanged().catch(() => undefined);
  }, [version]);

  const note = pane.note;
  const trashed = pane.status === "trashed" || (note !== null && isTrashed(note));
  const loaded = note !== null && pane.status !== "loading";
  const tagNames = note ? noteTagNames(note.tagIds, tags ?? []) : [];
  const showPreview = trashed || (preview && editing);

  if (pane.status === "notFound") {
    return (
      <section class="editor-pane" aria-label={msg("common.note")}>
        <div class="ed-empty">
          <Icon name="alert" size={40} class="ed-empty-icon" />
          <h2>{msg("note.notFound")}</h2>
          <p>{msg("note.notFoundText")}</p>
        </div>
      </section>
    );
  }

  return (
    <section class={props.dragging ? "editor-pane dragging" : "editor-pane"} aria-label={msg("common.note")}>
      <div class="pane-header ed-header">
        <Select
          flat
          ariaLabel={shellMsg("ed.notebook")}
          value={note?.notebookId ?? ""}
          options={notebookOptions(notebooks)}
          disabled={!loaded || trashed}
          onChange={(value) => pane.setNotebook(value === "" ? null : value)}
        />
        {!trashed && (
          <SegmentedControl
            ariaLabel={`${msg("note.edit")} / ${msg("note.preview")}`}
            value={preview ? "preview" : "edit"}
            segments={[
              { value: "edit", label: msg("note.edit"), icon: "edit" },
              { value: "preview", label: msg("note.preview"), icon: "eye", title: `${msg("note.preview")} (${SHORTCUTS["toggle-preview"]})` },
            ]}
            onChange={(value) => {
              if (value === "preview") pane.commitBody();
              props.onPreviewChange(value === "preview");
            }}
          />
        )}
        <span class="ed-header-gap" />
        <IconButton icon="paperclip" label={msg("note.attach")} shortcut={SHORTCUTS.attach} disabled={!editing} onClick={() => props.onAttach?.()} />
        <IconButton
          icon="restore"
          label={shellMsg("hist.menu")}
          disabled={!loaded || trashed}
          onClick={() => note && props.onHistory?.(note.id)}
        />
        <IconButton
          icon={note?.pinnedAt !== undefined ? "pinFill" : "pin"}
          label={note?.pinnedAt !== undefined ? msg("list.unpin") : msg("list.pin")}
          pressed={note?.pinnedAt !== undefined}
          class="ed-pin"
          disabled={!editing}
          onClick={() => void pane.togglePin()}
        />
        <IconButton icon="trash" label={shellMsg("list.moveToTrash")} disabled={!editing} onClick={() => void pane.moveToTrash()} />
      </div>
      {trashed && (
        <div class="ed-trash-banner">
          <span>{shellMsg("ed.trashBanner")}</span>
          <Button size="small" onClick={() => void pane.restoreFromTrash()}>
            {shellMsg("ed.restore")}
          </Button>
        </div>
      )}
      <div class="ed-scroll">
        <div class="ed-column">
          <input
            ref={titleField}
            class="ed-title"
            type="text"
            value={pane.title}
            placeholder={msg("note.titlePlaceholder")}
            aria-label={msg("note.titlePlaceholder")}
            readOnly={!editing}
            spellcheck
            onInput={(event) => pane.setTitle(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.isComposing) {
                event.preventDefault();
                editor.current?.focus();
              }
            }}
          />
          {loaded && (
            <TagsRow
              names={tagNames}
              allNames={(tags ?? []).map((tag) => tag.name)}
              readOnly={!editing}
              onAdd={(input) => pane.addTag(tagNames, input)}
              onRemove={(name) => void pane.removeTag(tagNames, name)}
            />
          )}
        </div>
        {!trashed && loaded && <FormatBar disabled={preview} onFormat={(kind) => editor.current?.format(kind)} />}
        <div class="ed-body" ref={editorHost} hidden={showPreview} />
        {showPreview && note && (
          <div class="preview-wrap" ref={previewRegion} tabIndex={0} role="region" aria-label={msg("note.preview")}>
            {(props.renderPreview ?? markdownPreview)({
              body: trashed ? note.body : pane.body,
              trashed,
              version,
              onToggleTask: (line) => {
                if (!trashed) pane.toggleTask(line);
              },
              onOpenNote: (id) => latest.current.props.onOpenNote(id),
            })}
          </div>
        )}
        {note && !trashed && (props.attachments ?? attachmentStrip)(note.id, pane.body)}
      </div>
      {props.dragging && (
        <div class="ed-drop-overlay" aria-hidden="true">
          <span>{shellMsg("ed.dropHere")}</span>
        </div>
      )}
    </section>
  );
}

function markdownPreview({ body, trashed, onToggleTask, onOpenNote }: PreviewSlotProps) {
  return <NotePreview body={body} onToggleTask={trashed ? undefined : onToggleTask} onOpenNote={onOpenNote} />;
}

function attachmentStrip(_noteId: string, body: string) {
  return <AttachmentStrip body={body} />;
}
