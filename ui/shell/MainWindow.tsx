// The main window once the notes are open: the sidebar, the notes list and
// the editor in resizable columns (or the list and the editor with a sliding
// sidebar when the window is narrow), the dialogs the window opens, and the
// host's menu commands and quit requests.
import type { ComponentChildren } from "preact";
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { queryTerms, termMatcher } from "../../core/store/search";
import { useApp, useQuery } from "../app";
import { attachTargetFor, pickAndAttachTo, useFileDrops } from "../attachments/useAttachments";
import { NoNotePanel, noNoteKind } from "../editor/NoNotePanel";
import { type EditorHandle, NoteEditor, type NoteEditorProps } from "../editor/NoteEditor";
import { flushAll, flushFailureMessage } from "../editor/flushRegistry";
import type { FocusIntent } from "../editor/notePane";
import { currentLanguage, msg, shellMsg, useLanguage } from "../i18n";
import { failureMessage, IconButton } from "../kit";
import { ColumnSeparator } from "../layout/ColumnSeparator";
import { LockContext, lockFromMenu } from "../lock/context";
import { lockFlag } from "../lock/lockFlag";
import { outlineFits } from "../layout/columns";
import { useColumns, useWindowWidth } from "../layout/useColumns";
import { cyclePanes } from "../keys/panes";
import { ShortcutsWindow } from "../keys/ShortcutsWindow";
import { useWindowKeys } from "../keys/useWindowKeys";
import { CommandPalette, type PaletteChoice } from "../palette/CommandPalette";
import { type NoteListHandle, NoteListPane, type OpenHow } from "../notelist/NoteListPane";
import type { ViewSelection } from "../notelist/view";
import { NewNotebookDialog } from "../sidebar/notebookDialogs";
import { type HelpKind, helpAddress, openHelpLink } from "../settings/links";
import { Sidebar } from "../sidebar/Sidebar";
import { useAccountState } from "../account/useAccount";
import { useSyncStatus } from "../syncstatus/SyncStatusLine";
import { type MenuCommand, commandRuns, helpKind, isMenuCommand } from "./commands";
import { useFocusMode } from "./focusMode";
import { InputSettle } from "./inputSettle";
import { QuitQuestion } from "./QuitQuestion";
import { type QuitAnswer, QuitSequence, closeWindow } from "./quitting";
import "./shell.css";

/** Dialogs of the window that other screens provide. */
export type ScreenDialog =
  | { kind: "settings" }
  | { kind: "history"; noteId: string }
  | { kind: "export" }
  | { kind: "import" };

type ShellDialog = ScreenDialog | { kind: "newNotebook" };

/** What other parts of the interface plug into the window. */
export interface ShellScreens {
  /** Draw the dialogs of other screens; a command whose dialog is absent does nothing. */
  dialogs?: { [K in ScreenDialog["kind"]]?: (dialog: Extract<ScreenDialog, { kind: K }>, close: () => void) => ComponentChildren };
  /** Picks files and attaches them to the open note; the window's own picking and attaching unless given. */
  attach?: (noteId: string | null, editor: EditorHandle | null) => void;
  /** Starts a sync now. */
  syncNow?: () => void;
  /** Opens the sign-up for syncing, offered on the welcome panel. */
  signUp?: () => void;
  /** Locks the window; false when no PIN is set. Outside a lock layer only. */
  lockNow?: () => boolean;
  renderPreview?: NoteEditorProps["renderPreview"];
  attachments?: NoteEditorProps["attachments"];
}

/** What the window shows, kept from one mount to the next (taken down while locked, built again on unlock). */
export interface WindowMemory {
  view: ViewSelection;
  query: string;
  openId: string | null;
  preview: boolean;
  /** The outline's column beside the note, on windows with room for it. */
  outlineOpen: boolean;
}

export function windowMemory(): WindowMemory {
  return { view: { kind: "all" }, query: "", openId: null, preview: false, outlineOpen: true };
}

export interface MainWindowProps {
  screens?: ShellScreens;
  memory?: WindowMemory;
}

/** Context menus do not count: a command closes them by moving the focus. */
const dialogOpen = () => document.querySelector("body > .layer:not(.layer-menu)") !== null;

/** With no note open, the palette leaves out what needs one. */
const NO_NOTE_IDLE: ReadonlySet<MenuCommand> = new Set(["note-history"]);

const INTENT: Record<OpenHow, FocusIntent> = { key: "none", enter: "body", click: "auto" };

/** Commands that leave the sliding sidebar open: they act on the focused field or outside the window. */
const KEEP_DRAWER = new Set<MenuCommand>(["undo", "redo", "sync", "help-site", "help-privacy", "help-support", "close-window", "quit"]);

export function MainWindow({ screens = {}, memory }: MainWindowProps) {
  useLanguage();
  const app = useApp();
  const account = useAccountState(app.services.account);
  const syncStatus = useSyncStatus(app.services.scheduler);
  const lock = useContext(LockContext);
  const { repo, platform } = app.services;

  const [view, setView] = useState<ViewSelection>(() => memory?.view ?? { kind: "all" });
  const [query, setQuery] = useState(() => memory?.query ?? "");
  const [openId, setOpenId] = useState<string | null>(() => memory?.openId ?? null);
  const [preview, setPreview] = useState(() => memory?.preview ?? false);
  const [outlineOpen, setOutlineOpen] = useState(() => memory?.outlineOpen ?? true);
  const [focusIntent, setFocusIntent] = useState<FocusIntent>("auto");
  const [dialog, setDialog] = useState<ShellDialog | null>(null);
  const [quitAsk, setQuitAsk] = useState<((answer: QuitAnswer) => void) | null>(null);
  const [sideOpen, setSideOpen] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [keyWindow, setKeyWindow] = useState<"palette" | "shortcuts" | null>(null);

  if (memory) Object.assign(memory, { view, query, openId, preview, outlineOpen });

  const editor = useRef<EditorHandle | null>(null);
  /** The list asked to enter the note before its editor was ready. */
  const enterWhenReady = useRef(false);
  const list = useRef<NoteListHandle | null>(null);
  const sideToggle = useRef<HTMLButtonElement>(null);
  const drawer = useRef<HTMLDivElement>(null);
  const windowRoot = useRef<HTMLDivElement>(null);

  const windowWidth = useWindowWidth();
  const columns = useColumns(windowWidth, app.prefs, app.setPrefs);
  const { narrow } = columns.layout;
  const outlineRoom = outlineFits(windowWidth, columns.layout);
  const counts = useQuery(() => repo.counts(), []).data;
  // The words of the search box, marked in the hits' titles and in the open note.
  const matcher = useMemo(() => termMatcher(queryTerms(query)), [query]);
  const focus = useFocusMode({
    noteOpen: () => editor.current !== null,
    toast: (text) => app.toast(text),
    enterEditor: () => editor.current?.focusMain(),
    findNext: (back) => {
      if (matcher) editor.current?.stepMatch(back);
    },
  });

  const saveFailed = (failure: unknown) =>
    void app.toast(shellMsg("ed.saveFailed", { message: flushFailureMessage(failure) }), { error: true });

  // Keys still on their way are let in before the edits are written.
  const input = useMemo(() => new InputSettle(), []);
  useEffect(() => input.listen(), [input]);
  // Leaving the window writes what waits; a failure shows when it matters (closing, quitting).
  useEffect(() => {
    const onBlur = () => void flushAll().catch(() => undefined);
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, []);
  const writeEdits = async () => {
    await input.settled();
    await flushAll();
  };

  const quit = useMemo(
    () =>
      new QuitSequence({
        flushAll: writeEdits,
        quitNow: () => platform.quit(),
        quitCancel: () => platform.quitCancel(),
        ask: () => new Promise<QuitAnswer>((resolve) => setQuitAsk(() => resolve)),
        report: (what, failure) => console.error(`${what} failed:`, failure),
      }),
    [platform],
  );

  // ------------------------------------------------------------ views and notes

  const selectView = (next: ViewSelection) => {
    setView(next);
    setQuery("");
    if (sideOpen) closeDrawer(true);
  };

  const openNote = (id: string, how: OpenHow) => {
    enterWhenReady.current = false;
    setFocusIntent(INTENT[how]);
    setOpenId(id);
  };

  const newNote = async () => {
    try {
      const note = await repo.createNote({
        notebookId: view.kind === "notebook" ? view.id : null,
        tagIds: view.kind === "tag" ? [view.id] : [],
      });
      if (view.kind === "trash") setView({ kind: "all" });
      setQuery("");
      setPreview(false);
      setFocusIntent("auto");
      setOpenId(note.id);
      app.bump();
    } catch (failure) {
      app.toast(failureMessage(failure), { error: true });
    }
  };

  // ------------------------------------------------------------ attachments

  /** A note made for files that had no open note to go into. */
  const showNewNote = (id: string) => {
    setView({ kind: "all" });
    setQuery("");
    setPreview(false);
    setFocusIntent("auto");
    setOpenId(id);
  };
  const attachTarget = () => attachTargetFor(editor.current, showNewNote);
  const dragging = useFileDrops(app, { target: attachTarget });
  const attach = () => {
    if (screens.attach) screens.attach(openId, editor.current);
    else void pickAndAttachTo(app, attachTarget());
  };

  // ------------------------------------------------------------ the narrow sidebar

  const closeDrawer = (refocus: boolean) => {
    setSideOpen(false);
    if (refocus) requestAnimationFrame(() => sideToggle.current?.focus());
  };

  useEffect(() => {
    if (!narrow && sideOpen) setSideOpen(false);
  }, [narrow]);

  const searchAfterDrawer = useRef(false);
  useLayoutEffect(() => {
    if (!sideOpen) {
      if (searchAfterDrawer.current) list.current?.focusSearch();
      searchAfterDrawer.current = false;
      return;
    }
    const rows = drawer.current?.querySelectorAll<HTMLElement>(".sb-row");
    const selected = drawer.current?.querySelector<HTMLElement>(".sb-row[aria-current]");
    (selected ?? rows?.[0])?.focus();
  }, [sideOpen]);

  // Set up with the focus move above, so an Escape pressed before the next paint still closes it.
  useLayoutEffect(() => {
    if (!sideOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.defaultPrevented || dialogOpen()) return;
      event.preventDefault();
      closeDrawer(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sideOpen]);

  // ------------------------------------------------------------ menu commands

  const undoRedo = (which: "undo" | "redo") => {
    if (editor.current && editor.current[which]()) return;
    // The focused field's own history, as the browser keeps it.
    document.execCommand(which);
  };

  const openScreen = (next: ScreenDialog) => {
    if (screens.dialogs?.[next.kind]) setDialog(next);
  };

  const run = (id: MenuCommand) => {
    // Commands that work in the window close the sliding sidebar over it first.
    if (sideOpen && !KEEP_DRAWER.has(id)) setSideOpen(false);
    const help = helpKind(id);
    if (help !== null) {
      const kind = help as HelpKind;
      const lang = currentLanguage();
      const failed = (failure: unknown) => void app.toast(failureMessage(failure), { error: true });
      // A page the host cannot open is shown by its address, so that it can be
      // copied; the mail link has none to show, so its failure is told as it came.
      if (helpAddress(kind, lang) === null) platform.openHelp(kind, lang).catch(failed);
      else void openHelpLink(platform, kind, lang, (address) => app.toast(address, { error: true }));
      return;
    }
    switch (id) {
      case "new-note":
        void newNote();
        return;
      case "new-notebook":
        setDialog({ kind: "newNotebook" });
        return;
      case "find":
        // Once the window behind the sliding sidebar can take the focus again.
        if (sideOpen) searchAfterDrawer.current = true;
        else list.current?.focusSearch();
        return;
      case "settings":
        openScreen({ kind: "settings" });
        return;
      case "attach":
        attach();
        return;
      case "sync":
        screens.syncNow?.();
        return;
      case "note-history":
        if (openId !== null) openScreen({ kind: "history", noteId: openId });
        return;
      case "export-all":
        openScreen({ kind: "export" });
        return;
      case "import":
        openScreen({ kind: "import" });
        return;
      case "lock-now":
        if (lock) lockFromMenu(lock, app.toast);
        else if (!screens.lockNow?.()) app.toast(shellMsg("lock.notSet"), { error: true });
        return;
      case "toggle-preview":
        setPreview((on) => !on);
        return;
      case "undo":
      case "redo":
        undoRedo(id);
        return;
      case "close-window":
        void closeWindow({ flushAll: writeEdits, hideWindow: () => platform.hideWindow(), saveFailed });
        return;
      case "quit":
        void quit.request();
        return;
    }
  };
  const latestRun = useRef(run);
  latestRun.current = run;

  useEffect(() => {
    const removeMenu = platform.onMenu((id) => {
      if (!isMenuCommand(id) || !commandRuns(id, { locked: lockFlag.locked, dialogOpen: dialogOpen() })) return;
      latestRun.current(id);
    });
    const removeQuit = platform.onQuitRequested(() => void quit.request());
    return () => {
      removeMenu();
      removeQuit();
    };
  }, [platform, quit]);

  useWindowKeys(
    {
      palette: () => setKeyWindow("palette"),
      shortcuts: () => setKeyWindow("shortcuts"),
      cyclePanes: (backwards) => {
        if (!windowRoot.current || sideOpen) return;
        cyclePanes(windowRoot.current, backwards, () => {
          if (!editor.current) return false;
          editor.current.focusMain();
          return true;
        });
      },
    },
    () => !lockFlag.locked && !dialogOpen(),
  );

  const choose = (choice: PaletteChoice) => {
    if (choice.kind === "note") {
      if (sideOpen) setSideOpen(false);
      if (choice.id === openId && editor.current) {
        const handle = editor.current;
        requestAnimationFrame(() => handle.focusMain());
      } else openNote(choice.id, "enter");
      return;
    }
    // Once the palette has handed the focus back, as the command would find it from the menu.
    requestAnimationFrame(() => {
      if (commandRuns(choice.id, { locked: lockFlag.locked, dialogOpen: dialogOpen() })) latestRun.current(choice.id);
    });
  };

  // ------------------------------------------------------------ drawing

  const sidebar = (
    <Sidebar
      view={view}
      onSelect={selectView}
      onNewNotebook={() => setDialog({ kind: "newNotebook" })}
      onSettings={() => openScreen({ kind: "settings" })}
      collapsed={collapsed}
      onCollapsedChange={setCollapsed}
    />
  );

  const noteKind = noNoteKind({
    totalNotes: counts?.total,
    viewIsAll: view.kind === "all",
    searchBlank: query.trim() === "",
    dragging,
    signedIn: account.kind !== "none",
    syncing: syncStatus.phase === "syncing",
  });

  const side = columns.layout.side;
  const listColumn = columns.layout.list;
  const screenDialog = dialog && dialog.kind !== "newNotebook" ? drawScreen(screens, dialog, () => setDialog(null)) : null;

  return (
    <div class={["main-window", narrow && "narrow", focus.on && "focus-mode"].filter(Boolean).join(" ")} ref={windowRoot}>
      <div class="main-grid" inert={sideOpen}>
        {side && !focus.on && (
          <div class="col col-side" style={{ width: `${side.width}px` }}>
            {sidebar}
            <ColumnSeparator
              name="side"
              column={side}
              onSet={(width, commit) => columns.set("side", width, commit)}
              onReset={() => columns.reset("side")}
            />
          </div>
        )}
        <div class="col col-list" style={{ width: `${listColumn.width}px` }} hidden={focus.on}>
          <NoteListPane
            view={view}
            query={query}
            onQueryChange={setQuery}
            openId={openId}
            onOpen={openNote}
            onEnterEditor={() => {
              if (editor.current) {
                editor.current.focusMain();
                return;
              }
              setFocusIntent("body");
              enterWhenReady.current = true;
            }}
            onNew={() => void newNote()}
            onGone={(id) => {
              if (id === openId) setOpenId(null);
            }}
            onHandle={(handle) => {
              list.current = handle;
            }}
            matcher={matcher}
            onFindInNote={(back) => editor.current?.stepMatch(back)}
            before={
              narrow ? (
                <IconButton
                  icon="sidebar"
                  label={shellMsg("side.show")}
                  pressed={sideOpen}
                  buttonRef={sideToggle}
                  onClick={() => (sideOpen ? closeDrawer(true) : setSideOpen(true))}
                />
              ) : undefined
            }
          />
          <ColumnSeparator
            name="list"
            column={listColumn}
            onSet={(width, commit) => columns.set("list", width, commit)}
            onReset={() => columns.reset("list")}
          />
        </div>
        <div class="col col-editor">
          {openId !== null ? (
            <NoteEditor
              noteId={openId}
              focusIntent={focusIntent}
              onFocusIntentUsed={() => setFocusIntent("auto")}
              preview={preview}
              onPreviewChange={setPreview}
              onGone={() => setOpenId(null)}
              onOpenNote={(id) => setOpenId(id)}
              onHandle={(handle) => {
                editor.current = handle;
                // The note may have been loading with another intent; the
                // editor places its own focus on the next frame, so this goes after it.
                if (handle && enterWhenReady.current) {
                  enterWhenReady.current = false;
                  requestAnimationFrame(() => requestAnimationFrame(() => handle.focusMain()));
                }
              }}
              onAttach={attach}
              onHistory={(noteId) => openScreen({ kind: "history", noteId })}
              dragging={dragging}
              renderPreview={screens.renderPreview}
              attachments={screens.attachments}
              matcher={matcher}
              typewriter={focus.on}
              onFocusExit={focus.on ? focus.end : undefined}
              outlinePanel={outlineRoom && !focus.on ? { open: outlineOpen, onToggle: () => setOutlineOpen((on) => !on) } : null}
            />
          ) : (
            <section class="editor-pane" aria-label={msg("common.note")}>
              <NoNotePanel kind={noteKind} signedIn={account.kind !== "none"} onNewNote={() => void newNote()} onSync={screens.signUp} />
            </section>
          )}
        </div>
      </div>

      {narrow && (
        <>
          <div class={sideOpen ? "side-scrim open" : "side-scrim"} aria-hidden="true" onClick={() => closeDrawer(true)} />
          <div class={sideOpen ? "side-drawer open" : "side-drawer"} ref={drawer} inert={!sideOpen}>
            {sidebar}
          </div>
        </>
      )}

      {dialog?.kind === "newNotebook" && (
        <NewNotebookDialog
          parentId={null}
          onCreated={(id) => selectView({ kind: "notebook", id })}
          onClose={() => setDialog(null)}
        />
      )}
      {screenDialog}
      {keyWindow === "palette" && (
        <CommandPalette idle={openId === null ? NO_NOTE_IDLE : undefined} onChoose={choose} onClose={() => setKeyWindow(null)} />
      )}
      {keyWindow === "shortcuts" && <ShortcutsWindow onClose={() => setKeyWindow(null)} />}
      {quitAsk && (
        <QuitQuestion
          onAnswer={(answer) => {
            setQuitAsk(null);
            quitAsk(answer);
          }}
        />
      )}
    </div>
  );
}

function drawScreen(screens: ShellScreens, dialog: ScreenDialog, close: () => void): ComponentChildren {
  const draw = screens.dialogs?.[dialog.kind] as ((d: ScreenDialog, c: () => void) => ComponentChildren) | undefined;
  return draw ? draw(dialog, close) : null;
}
