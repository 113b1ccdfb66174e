// The editor pane: toolbar, title, tags, formatting bar and the body, over
// the pane logic of one opened note. The window layout mounts it with the note
// to show and owns the focus intent and the preview switch.
import { type ComponentChildren, Fragment } from "preact";
import { memo } from "preact/compat";
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import { type TagItem, isTrashed } from "../../core/store/item";
import type { TermMatcher } from "../../core/store/search";
import type { NotebookNode } from "../../core/store/notesRepo";
import { useApp, useQuery } from "../app";
import { AttachmentStrip } from "../attachments/AttachmentStrip";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { Button, Icon, IconButton, SegmentedControl, Select, type SelectOption, useContextMenu } from "../kit";
import { NotePreview } from "../preview/NotePreview";
import { FormatBar } from "./FormatBar";
import { type FlushRegistry, flushRegistry } from "./flushRegistry";
import { type KeptBuffers, keptBuffers } from "./keptBuffers";
import { EditorFooter, type PreviewMatches, previewMarks } from "./EditorFooter";
import { Feed, useFeed } from "./feed";
import { type EditorCounts, MarkdownEditor } from "./MarkdownEditor";
import type { MatchReport } from "./searchMarks";
import { type FocusIntent, type FocusTarget, NotePane } from "./notePane";
import type { OutlineEntry, OutlineReport } from "./outline";
import { OutlinePanel } from "./OutlinePanel";
import { keyIs } from "../keys/keymap";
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
  /** Moves to the next or previous word the search found. */
  stepMatch(back: boolean): void;
}

export interface PreviewSlotProps {
  body: string;
  trashed: boolean;
  version: number;
  /** A task box was clicked on this zero-based source line. */
  onToggleTask(line: number): void;
  /** A link to another note was followed. */
  onOpenNote(id: string): void;
  /** The search's words to mark. */
  matcher: TermMatcher | null;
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
  /** The words of the list's search, marked in the note. */
  matcher?: TermMatcher | null;
  /** Typewriter scrolling (focus mode). */
  typewriter?: boolean;
  /** Shown in the header while focus mode is on: it ends it. */
  onFocusExit?: () => void;
  /**
   * The window has room for the outline beside the text: the header's outline
   * button then shows and hides that column. Without it the button opens a menu.
   */
  outlinePanel?: { open: boolean; onToggle: () => void } | null;
}

/**
 * One opened note's pane logic and the view that draws it. Made when the note
 * is asked for, it is drawn once its read has answered: the note before stays
 * on screen meanwhile, so a switch is drawn once, whole, rather than as an
 * empty pane first.
 */
interface PaneSlot {
  key: number;
  pane: NotePane;
  /** Where the focus goes once the note is shown; undefined until it is loaded. */
  target: FocusTarget | undefined;
  /** The view drawing the pane, told whenever something shown changed. */
  redraw: (() => void) | null;
  /** The view's handle; the shell holds it while this is the note it asked for. */
  publish(handle: EditorHandle | null): void;
  handle: EditorHandle | null;
  /** The props of the last render that asked for this note; a note on its way out is drawn with them. */
  props: NoteEditorProps;
  /** The change counter when the note was asked for: a change after it is looked at once the note is shown. */
  version: number;
}

let slotKeys = 0;

/** A fresh pane for every note opened; the notebooks and tags it offers outlive it. */
export function NoteEditor(props: NoteEditorProps) {
  const app = useApp();
  const { repo } = app.services;
  // Asked once rather than with each note opened; a change anywhere asks again.
  const notebooks = useQuery(() => repo.notebookTree(), []).data;
  const tags = useQuery(() => repo.listTags(), []).data;
  const latest = useRef({ props, app });
  latest.current = { props, app };
  const [shown, setShown] = useState<PaneSlot | null>(null);
  const wanted = useRef<PaneSlot | null>(null);

  const makeSlot = (noteId: string): PaneSlot => {
    const asked = () => wanted.current === slot;
    const slot: PaneSlot = {
      key: ++slotKeys,
      target: undefined,
      redraw: null,
      handle: null,
      props,
      version: app.version,
      publish: (handle) => {
        slot.handle = handle;
        if (asked()) latest.current.props.onHandle?.(handle);
      },
      pane: new NotePane(
        noteId,
        {
          repo,
          bump: () => latest.current.app.bump(),
          toast: (text, options) => void latest.current.app.toast(text, options),
          registry: props.registry ?? flushRegistry,
          kept: props.kept ?? keptBuffers,
        },
        {
          // A note on its way out closes with the switch anyway.
          onGone: () => asked() && latest.current.props.onGone(),
          onOpen: (id) => asked() && latest.current.props.onOpenNote(id),
          onUpdate: () => slot.redraw?.(),
        },
      ),
    };
    return slot;
  };
  if (wanted.current?.pane.noteId !== props.noteId) {
    wanted.current = shown !== null && shown.pane.noteId === props.noteId ? shown : makeSlot(props.noteId);
  }
  const slot = wanted.current;
  slot.props = props;

  // Load before the frame is drawn and before the toolbar's queries, so the store reads the note first.
  useLayoutEffect(() => {
    if (slot === shown) {
      // Back to the note on screen before the other one's read answered.
      latest.current.props.onHandle?.(slot.handle);
      return;
    }
    if (shown) {
      // The note on screen still takes keys until the next one is drawn; what
      // was typed goes to the store now, as at any switch, and the shell's
      // handle leaves it.
      latest.current.props.onHandle?.(null);
      shown.pane.commitBody();
      shown.pane.buffer?.flush().catch(() => undefined);
    }
    slot.pane.load(props.focusIntent, props.preview).then((target) => {
      if (slot.pane.closed) return;
      slot.target = target;
      setShown(slot);
      latest.current.props.onFocusIntentUsed?.();
    });
    return () => {
      // Asked for and left before its read answered; one drawn closes with its view.
      if (slot.target === undefined) void slot.pane.close();
    };
  }, [slot]);

  // Until the first note opened is read, its own pane shows it loading. One
  // view draws every note, so a switch changes the texts and the text editor
  // and leaves the toolbars standing.
  const drawn = shown ?? slot;
  return <NotePaneView {...drawn.props} slot={drawn} notebooks={notebooks} tags={tags} />;
}

interface NotePaneViewProps extends NoteEditorProps {
  slot: PaneSlot;
  notebooks: readonly NotebookNode[] | undefined;
  tags: readonly TagItem[] | undefined;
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

function NotePaneView(props: NotePaneViewProps) {
  useLanguage();
  const app = useApp();
  const { version } = app;
  const { preview } = props;
  const latest = useRef({ props, app });
  latest.current = { props, app };
  const [, redraw] = useReducer<number, void>((n) => n + 1, 0);
  const registry = props.registry ?? flushRegistry;
  const { slot } = props;
  const pane = slot.pane;
  const editorHost = useRef<HTMLDivElement>(null);
  const titleField = useRef<HTMLInputElement>(null);
  const previewRegion = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  // Whether the text was scrolled from its top, read as it scrolls, so a switch reads no layout to know it.
  const scrolled = useRef(false);
  const editor = useRef<MarkdownEditor | null>(null);
  const perNote = useMemo(() => new NoteViewState(), [slot]);
  const { counts, matches, outline } = perNote;
  const [found, setFound] = useState<{ of: NoteViewState; at: PreviewMatches | null } | null>(null);
  const previewFound = found?.of === perNote ? found.at : null;
  const setPreviewFound = (at: PreviewMatches | null) => setFound({ of: perNote, at });
  const outlineMenu = useContextMenu(shellMsg("ed.outline"));
  const matcher = props.matcher ?? null;

  const { notebooks, tags } = props;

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

  useLayoutEffect(() => {
    const onWindowBlur = () => void registry.flushAll().catch(() => undefined);
    window.addEventListener("blur", onWindowBlur);
    return () => window.removeEventListener("blur", onWindowBlur);
  }, []);

  // A pane closes when another note takes the view, or the view goes.
  useLayoutEffect(() => {
    slot.redraw = redraw;
    if (scrolled.current && scroller.current) {
      scrolled.current = false;
      scroller.current.scrollTop = 0;
    }
    return () => {
      slot.redraw = null;
      void pane.close();
    };
  }, [slot]);

  // One text editor while notes are being edited, given each note's text in turn.
  // Made before the frame is drawn, so the frame that shows the note shows its text.
  const editing = pane.status === "editing";
  const paneNow = useRef(pane);
  paneNow.current = pane;
  const noteNow = useRef(perNote);
  noteNow.current = perNote;
  const textOf = useRef<NotePane | null>(null);
  useLayoutEffect(() => {
    if (!editing || !editorHost.current) return;
    const view = new MarkdownEditor({
      parent: editorHost.current,
      doc: paneNow.current.body,
      placeholder: msg("note.bodyPlaceholder"),
      label: shellMsg("ed.bodyLabel"),
      editable: !latest.current.props.preview,
      onChange: () => paneNow.current.bodyChanged(),
      onBlur: () => paneNow.current.commitBody(),
      onCounts: (value) => noteNow.current.counts.set(value),
      onMatches: (value) => noteNow.current.matches.set(value),
    });
    textOf.current = paneNow.current;
    editor.current = view;
    view.setSearch(latest.current.props.matcher ?? null);
    view.setTypewriter(!!latest.current.props.typewriter);
    return () => {
      editor.current = null;
      textOf.current = null;
      view.destroy();
    };
  }, [editing]);
  useLayoutEffect(() => {
    const view = editor.current;
    if (!editing || !view) return;
    if (textOf.current !== pane) {
      view.showText(pane.body);
      textOf.current = pane;
    }
    pane.attachBody({ getDoc: () => view.getDoc(), setDoc: (text) => view.setDoc(text) });
    return () => {
      pane.commitBody();
      pane.attachBody(null);
    };
  }, [slot, editing]);

  const shown = editing || pane.status === "trashed";
  // After the text editor is made, so a focus meant for it finds it; a render
  // before the note was shown leaves it for the next one.
  useEffect(() => {
    const target = slot.target;
    if (target === undefined || perNote.focusPlaced || pane.closed || (target !== null && !shown)) return;
    perNote.focusPlaced = true;
    applyFocus(target);
  });

  // The handle is published once the note is shown, trashed ones included (their main area is the preview).
  useEffect(() => {
    if (!shown) return;
    const { publish } = slot;
    publish({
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
      stepMatch: (back) => stepMatch(back),
    });
    return () => publish(null);
  }, [slot, shown]);

  useEffect(() => {
    pane.previewChanged(preview);
    editor.current?.setEditable(!preview);
    perNote.previewAt = null;
    setPreviewFound(null);
  }, [preview]);

  useEffect(() => {
    editor.current?.setSearch(matcher);
    perNote.previewAt = null;
    setPreviewFound(null);
  }, [matcher]);
  useEffect(() => editor.current?.setTypewriter(!!props.typewriter), [props.typewriter]);

  const previewShown = () => previewRegion.current !== null;
  function stepMatch(back: boolean) {
    if (previewShown()) {
      perNote.previewAt = previewMarks(previewRegion.current!, back, perNote.previewAt);
      setPreviewFound(perNote.previewAt);
    } else editor.current?.stepMatch(back);
  }

  /** To a heading in the text, or in the preview while it is shown. */
  const jumpToHeading = (entry: OutlineEntry, entries: readonly OutlineEntry[]) => {
    if (!previewShown()) editor.current?.jumpTo(entry.from);
    else showPreviewHeading(previewRegion.current, entries.filter((e) => e.from < entry.from).length);
  };

  const openOutline = async (button: HTMLElement) => {
    const view = editor.current;
    if (!view) return;
    const entries = await view.outline();
    const items =
      entries.length === 0
        ? [{ label: shellMsg("ed.outlineEmpty"), disabled: true, run: () => undefined }]
        : entries.map((entry) => ({
            label: "\u00a0\u00a0\u00a0".repeat(entry.level - 1) + entry.text,
            run: () => jumpToHeading(entry, entries),
          }));
    outlineMenu.openAt(button, items);
  };

  // The same functions from render to render, so that a change elsewhere (every save bumps) leaves the footer and the outline alone.
  const handlers = useRef({ jumpToHeading, stepMatch });
  handlers.current = { jumpToHeading, stepMatch };
  const [stable] = useState(() => ({
    jumpToHeading: (entry: OutlineEntry, entries: readonly OutlineEntry[]) => handlers.current.jumpToHeading(entry, entries),
    stepMatch: (back: boolean) => handlers.current.stepMatch(back),
  }));

  const outlineShown = !!props.outlinePanel?.open && editing;
  useEffect(() => {
    const view = editor.current;
    if (!outlineShown || !view) return;
    view.watchOutline((report) => outline.set(report));
    return () => view.watchOutline(null);
  }, [outlineShown, perNote]);

  useEffect(() => {
    if (version === slot.version) return;
    // A failed look at the stored note changes nothing shown; the next change looks again.
    if (pane.status === "editing") pane.versionChanged().catch(() => undefined);
  }, [version, slot]);

  const note = pane.note;
  const trashed = pane.status === "trashed" || (note !== null && isTrashed(note));
  const loaded = note !== null && pane.status !== "loading";
  const tagNames = note ? noteTagNames(note.tagIds, tags ?? []) : [];
  const showPreview = trashed || (preview && editing);

  if (pane.status === "notFound") {
    return (
      <section class="editor-pane" aria-label={msg("common.note")} data-id={pane.noteId}>
        <div class="ed-empty">
          <Icon name="alert" size={40} class="ed-empty-icon" />
          <h2>{msg("note.notFound")}</h2>
          <p>{msg("note.notFoundText")}</p>
        </div>
      </section>
    );
  }

  return (
    <section class={props.dragging ? "editor-pane dragging" : "editor-pane"} aria-label={msg("common.note")} data-id={pane.noteId}>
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
        {props.onFocusExit && <IconButton icon="close" label={shellMsg("ed.focusExit")} shortcut="Esc" onClick={props.onFocusExit} />}
        {props.outlinePanel ? (
          <IconButton
            icon="listTree"
            label={shellMsg("ed.outline")}
            pressed={props.outlinePanel.open}
            disabled={!editing}
            onClick={props.outlinePanel.onToggle}
          />
        ) : (
          <IconButton
            icon="listTree"
            label={shellMsg("ed.outline")}
            opensMenu
            expanded={outlineMenu.isOpen}
            disabled={!editing}
            onClick={(event) => void openOutline(event.currentTarget as HTMLElement)}
          />
        )}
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
      <div class="ed-main">
        <div
          class="ed-scroll"
          ref={scroller}
          onScroll={(event) => (scrolled.current = event.currentTarget.scrollTop > 0)}
        >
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
                if (keyIs(event, "title.toBody") && !event.isComposing) {
                  event.preventDefault();
                  editor.current?.focus();
                }
              }}
            />
            {loaded && (
              <TagsRow
                key={slot.key}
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
            <div key={slot.key} class="preview-wrap" ref={previewRegion} tabIndex={0} role="region" aria-label={msg("note.preview")}>
              {(props.renderPreview ?? markdownPreview)({
                body: trashed ? note.body : pane.body,
                trashed,
                version,
                onToggleTask: (line) => {
                  if (!trashed) pane.toggleTask(line);
                },
                onOpenNote: (id) => latest.current.props.onOpenNote(id),
                matcher,
              })}
            </div>
          )}
          {note && !trashed && <Fragment key={slot.key}>{(props.attachments ?? attachmentStrip)(note.id, pane.body)}</Fragment>}
        </div>
        {outlineShown && <FedOutline feed={outline} onJump={stable.jumpToHeading} />}
      </div>
      {editing && (
        <FedFooter counts={counts} matches={matches} searching={matcher !== null} previewFound={showPreview ? previewFound : undefined} onStep={stable.stepMatch} />
      )}
      {outlineMenu.view}
      {props.dragging && (
        <div class="ed-drop-overlay" aria-hidden="true">
          <span>{shellMsg("ed.dropHere")}</span>
        </div>
      )}
    </section>
  );
}

/** What the view keeps for the note it shows, made again for the next one. */
class NoteViewState {
  // Told by the editor once the typing pauses; only the footer and the outline are drawn again.
  readonly counts = new Feed<EditorCounts | null>(null);
  readonly matches = new Feed<MatchReport>({ count: 0, current: -1 });
  readonly outline = new Feed<OutlineReport | null>(null);
  /** Where the preview's marks were stepped to. */
  previewAt: PreviewMatches | null = null;
  /** The focus the load asked for is placed once. */
  focusPlaced = false;
}

const FedOutline = memo(function FedOutline({ feed, onJump }: { feed: Feed<OutlineReport | null>; onJump: (entry: OutlineEntry, entries: readonly OutlineEntry[]) => void }) {
  return <OutlinePanel report={useFeed(feed)} onJump={onJump} />;
});

interface FedFooterProps {
  counts: Feed<EditorCounts | null>;
  matches: Feed<MatchReport>;
  searching: boolean;
  /** While the preview is shown: where its marks were stepped to, null before. */
  previewFound: PreviewMatches | null | undefined;
  onStep: (back: boolean) => void;
}

const FedFooter = memo(function FedFooter({ counts, matches, searching, previewFound, onStep }: FedFooterProps) {
  const found = useFeed(matches);
  const shown = previewFound === undefined ? found : (previewFound ?? { count: found.count, current: -1 });
  return <EditorFooter counts={useFeed(counts)} searching={searching} matches={shown} onStep={onStep} />;
});

function markdownPreview({ body, trashed, onToggleTask, onOpenNote, matcher }: PreviewSlotProps) {
  return <NotePreview body={body} onToggleTask={trashed ? undefined : onToggleTask} onOpenNote={onOpenNote} matcher={matcher} />;
}

/** Scrolls the preview to its nth heading. */
function showPreviewHeading(region: HTMLElement | null, index: number) {
  const doc = region?.querySelector("iframe")?.contentDocument;
  const heading = doc?.querySelectorAll("h1, h2, h3, h4, h5, h6")[index];
  if (!region || !heading) return;
  scrollPreviewTo(region, heading, "start");
  region.focus({ preventScroll: true });
}

/** Scrolls the pane so an element of the preview's frame is in view. */
export function scrollPreviewTo(region: HTMLElement, element: Element, where: "start" | "center") {
  const frame = region.querySelector("iframe");
  const scroller = region.closest(".ed-scroll");
  if (!frame || !scroller) return;
  const inFrame = element.getBoundingClientRect();
  const frameTop = frame.getBoundingClientRect().top;
  const box = scroller.getBoundingClientRect();
  const top = frameTop + inFrame.top - box.top;
  const offset = where === "start" ? 56 : box.height / 2 - inFrame.height / 2;
  scroller.scrollTop += top - offset;
}

function attachmentStrip(_noteId: string, body: string) {
  return <AttachmentStrip body={body} />;
}
