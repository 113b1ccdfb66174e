// The middle column: the notes of the selected view or the hits of a search,
// or the trash, with the search box and the sort menu above them. The shell
// owns the search text and the open note; the pane owns the keyboard cursor,
// the scope of a search and its own menus and dialogs.
import type { ComponentChildren } from "preact";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { NotebookNode, TrashEntry } from "../../core/store/notesRepo";
import type { TermMatcher } from "../../core/store/search";
import type { NoteSummary } from "../../core/store/types";
import { useApp, useQuery } from "../app";
import type { SortField } from "../app/prefs";
import { flushAll } from "../editor/flushRegistry";
import { readAhead } from "../editor/readAhead";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { keyIs } from "../keys/keymap";
import {
  Button,
  ConfirmDialog,
  ContextMenu,
  Dialog,
  Icon,
  IconButton,
  type IconName,
  type MenuItem,
  SearchField,
  SegmentedControl,
  failureMessage,
  tooltipText,
  useContextMenu,
} from "../kit";
import { NoteRow, TrashRow } from "./rows";
import { sortNotes } from "./sort";
import { type RowText, noteRowText } from "./text";
import { useDebounced } from "./useDebounced";
import { HEAD_ROWS, useListQuery } from "./useListQuery";
import { useSummaries } from "./useSummaries";
import { KeyLists } from "./keyLists";
import { SearchAhead } from "./searchAhead";
import {
  type EmptyKind,
  type ListAnswer,
  type ListRepo,
  SEARCH_LIMIT,
  type SearchScopeFlag,
  type ViewSelection,
  emptyKind,
  fetchList,
  flattenTree,
  heading,
  listOptions,
  quotedName,
  scopeApplies,
  searchScope,
  viewName,
} from "./view";
import { MARGIN_ROWS, type MoveKey, ROW_HEIGHT, moveTarget, rowWindow, scrollToShow } from "./virtualWindow";
import "./notelist.css";

export type OpenHow = "click" | "key" | "enter";

export const SEARCH_DEBOUNCE_MS = 120;
const SORT_MENU_OFFSET = { x: -170, y: 14 };

/** What the shell may ask of the pane. */
export interface NoteListHandle {
  /** Puts the focus into the search box with its text selected (the Find command). */
  focusSearch(): void;
}

export interface NoteListPaneProps {
  view: ViewSelection;
  /** The raw text of the search box. */
  query: string;
  onQueryChange: (query: string) => void;
  /** The note open in the editor. */
  openId: string | null;
  onOpen: (id: string, how: OpenHow) => void;
  /** Moves the focus into the open note. */
  onEnterEditor: () => void;
  onNew: () => void;
  /** The note left the list; the shell closes it if it is open. */
  onGone: (id: string) => void;
  onHandle?: (handle: NoteListHandle | null) => void;
  /** Shown before the heading (the sidebar button of the narrow layout). */
  before?: ComponentChildren;
  /** A sync account is connected and a sync is running. */
  syncLoading?: boolean;
  /** Waits until every open edit is written; the application's flush unless given. */
  flush?: () => Promise<void>;
  /** The clock for row dates. */
  now?: () => number;
  /** The search's words, marked in the titles of the hits. */
  matcher?: TermMatcher | null;
  /** Enter (Shift+Enter going back) in the search box: the next word found in the open note. */
  onFindInNote?: (back: boolean) => void;
}

/** A row of the list as the pane handles it, whatever the view. */
interface ListRow {
  id: string;
  /** Only notes open; a notebook in the trash takes the cursor alone. */
  opens: boolean;
}

type Modal = { kind: "picker"; noteId: string } | { kind: "delete"; entry: TrashEntry } | { kind: "empty"; count: number };

const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

function moveKeyOf(event: KeyboardEvent): MoveKey | null {
  if (keyIs(event, "list.previous")) return "up";
  if (keyIs(event, "list.next")) return "down";
  if (keyIs(event, "list.first")) return "first";
  if (keyIs(event, "list.last")) return "last";
  return null;
}

export function NoteListPane(props: NoteListPaneProps) {
  useLanguage();
  const app = useApp();
  const { repo } = app.services;
  const latest = useRef(props);
  latest.current = props;
  const headingId = useId();

  const debounced = useDebounced(props.query.trim(), SEARCH_DEBOUNCE_MS);
  const [scope, setScope] = useState<SearchScopeFlag>("here");
  const searching = debounced !== "" && props.view.kind !== "trash";
  // A scope that changes nothing asks nothing again.
  const askedScope: SearchScopeFlag = searching && scopeApplies(props.view) ? scope : "everywhere";

  const listedQuery = searching ? debounced : "";
  // The text as typed is searched for at once; the debounced query then takes that answer.
  const ahead = useRef<SearchAhead | null>(null);
  ahead.current ??= new SearchAhead((query, limit, scope) => repo.search(query, limit, scope));
  const typed = props.query.trim();
  useLayoutEffect(() => {
    if (typed === "" || props.view.kind === "trash") return;
    const flag: SearchScopeFlag = scopeApplies(props.view) ? scope : "everywhere";
    ahead.current!.ask(app.version, typed, SEARCH_LIMIT, searchScope(props.view, flag));
  }, [typed, JSON.stringify(props.view), scope, app.version]);
  // The first screen's rows, and changed rows that come with their keys, are whole summaries: they go into the cache of rows.
  const headRows = useRef<((rows: NoteSummary[]) => void) | null>(null);
  const keyLists = useRef<KeyLists | null>(null);
  keyLists.current ??= new KeyLists(repo, (rows) => headRows.current?.(rows));
  const listRepo: ListRepo = {
    noteKeys: (options) => keyLists.current!.read(options),
    listTrash: () => repo.listTrash(),
    search: (query, limit = SEARCH_LIMIT, scope = {}) => ahead.current!.take(app.version, query, limit, scope),
  };
  // In the store's own order the first screen can come on its own, ahead of the rest.
  const storeOrder = app.prefs.sort.field === "updated" && !app.prefs.sort.reverse;
  const list = useListQuery(
    props.view,
    [listedQuery, askedScope],
    () => fetchList(listRepo, props.view, listedQuery, askedScope),
    storeOrder && listedQuery === "" && props.view.kind !== "trash"
      ? () =>
          repo.listNotes({ ...listOptions(props.view), limit: HEAD_ROWS }).then((rows) => {
            headRows.current?.(rows);
            return rows;
          })
      : null,
  );
  const tree = useQuery(() => repo.notebookTree(), []);
  const tags = useQuery(() => (props.view.kind === "tag" ? repo.listTags() : Promise.resolve([])), [props.view.kind === "tag"]);

  const answer = list.answer;
  const sort = app.prefs.sort;
  const sorted = useMemo(() => (answer?.kind === "notes" ? sortNotes(answer.rows, sort) : null), [answer, sort]);

  // Old rows stay until the new answer, but a search never shows the view's
  // own listing, nor the trash a list of notes, even while waiting.
  const fits = (a: ListAnswer) =>
    props.view.kind === "trash" ? a.kind === "trash" : searching ? a.kind === "hits" : a.kind === "notes";
  const current = answer && fits(answer) ? answer : undefined;

  const rows: ListRow[] = useMemo(() => {
    if (!current) return [];
    if (current.kind === "trash") return current.rows.map((e) => ({ id: e.id, opens: e.type === "note" }));
    if (current.kind === "hits") return current.rows.map((h) => ({ id: h.note.id, opens: true }));
    return (sorted ?? []).map((n) => ({ id: n.id, opens: true }));
  }, [current, sorted]);
  const indexOf = useMemo(() => new Map(rows.map((row, i) => [row.id, i])), [rows]);

  // ------------------------------------------------------------ cursor

  const [cursorId, setCursorId] = useState<string | null>(null);
  useEffect(() => {
    if (props.openId !== null) setCursorId(props.openId);
  }, [props.openId]);
  const cursorIndex =
    cursorId !== null && indexOf.has(cursorId) ? indexOf.get(cursorId)! : props.openId !== null && indexOf.has(props.openId) ? indexOf.get(props.openId)! : -1;
  const tabStop = cursorIndex >= 0 ? cursorIndex : rows.length > 0 ? 0 : -1;

  // ------------------------------------------------------------ the window of rows in the page

  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(800);
  const frame = useRef(0);
  const pendingFocus = useRef<string | null>(null);
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setHeight(element.clientHeight));
    observer.observe(element);
    setHeight(element.clientHeight);
    return () => observer.disconnect();
  }, [current !== undefined && rows.length > 0]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  // Another view or another search starts at its top.
  const listKey = JSON.stringify([props.view, listedQuery, askedScope]);
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, [listKey]);
  const onScroll = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => setScrollTop(scroller.current?.scrollTop ?? 0));
  };
  // A new listing (another view, another search) draws the rows in view
  // alone in the frame that first shows it; the margin around them follows
  // in the next frame, so the first screen waits for no row out of sight.
  const [marginFor, setMarginFor] = useState<string | null>(null);
  const listed = current !== undefined;
  useEffect(() => {
    if (listed && marginFor !== listKey) setMarginFor(listKey);
  }, [listKey, listed]);
  const win = rowWindow(rows.length, scrollTop, height, tabStop, marginFor === listKey ? MARGIN_ROWS : 0);
  const summaries = useSummaries((ids) => repo.noteSummaries(ids), current?.kind === "notes" ? sorted : null, win.start, win.end, (e) => fail(e));
  headRows.current = summaries.add;

  /** Brings a row into view, mounts it, then focuses it. */
  const focusRow = (index: number) => {
    const element = scroller.current;
    const row = rows[index];
    if (!element || !row) return;
    const next = scrollToShow(index, element.scrollTop, element.clientHeight);
    if (next !== element.scrollTop) element.scrollTop = next;
    pendingFocus.current = row.id;
    setScrollTop(next);
    focusPending();
  };
  const focusPending = () => {
    const id = pendingFocus.current;
    if (id === null) return;
    const element = scroller.current?.querySelector<HTMLElement>(`[data-id="${CSS.escape(id)}"]`);
    if (element) {
      pendingFocus.current = null;
      element.focus({ preventScroll: true });
    }
  };
  useLayoutEffect(focusPending);

  /**
   * Opens a note; its read starts here, before the page draws anything of the
   * opening, so this comes before any state change of the same event (those
   * queue the drawing ahead of the read).
   */
  const open = (id: string, how: OpenHow) => {
    if (id !== latest.current.openId) readAhead(repo, id);
    latest.current.onOpen(id, how);
  };

  const moveTo = (index: number) => {
    const row = rows[index];
    if (!row) return;
    if (row.opens && row.id !== latest.current.openId) open(row.id, "key");
    setCursorId(row.id);
    focusRow(index);
  };

  // ------------------------------------------------------------ actions

  const fail = (failure: unknown) => app.toast(failureMessage(failure), { error: true });
  const flush = () => (latest.current.flush ?? flushAll)();
  const searchInput = useRef<HTMLInputElement>(null);
  const trashing = useRef(false);

  useEffect(() => {
    props.onHandle?.({
      focusSearch: () => {
        searchInput.current?.focus();
        searchInput.current?.select();
      },
    });
    return () => latest.current.onHandle?.(null);
  }, []);

  const moveToTrash = async (id: string, byKeyboard: boolean) => {
    if (trashing.current) return;
    trashing.current = true;
    try {
      try {
        await flush();
      } catch (failure) {
        fail(failure);
        return;
      }
      let moved: { id: string };
      try {
        moved = await repo.moveToTrash(id);
      } catch (failure) {
        fail(failure);
        return;
      }
      app.bump();
      const at = indexOf.get(id) ?? -1;
      const replacement = byKeyboard && at >= 0 ? (rows[at + 1] ?? rows[at - 1]) : undefined;
      if (replacement) {
        if (replacement.id !== latest.current.openId) open(replacement.id, "key");
        setCursorId(replacement.id);
        focusRow(indexOf.get(replacement.id)!);
      } else {
        latest.current.onGone(id);
        if (byKeyboard) searchInput.current?.focus();
      }
      app.toast(shellMsg("ed.movedToTrash"), {
        action: {
          label: msg("common.undo"),
          run: () => {
            repo.restore(moved.id).then(() => app.bump(), fail);
          },
        },
      });
    } finally {
      trashing.current = false;
    }
  };

  const setPinned = (id: string, on: boolean) => {
    repo.setPinned(id, on).then(() => app.bump(), fail);
  };

  const restore = (entry: TrashEntry) => {
    repo.restore(entry.id).then(() => {
      app.bump();
      app.toast(entry.type === "note" ? msg("trash.restoredNote") : msg("trash.restored"));
    }, fail);
  };

  const deleteForever = async (entry: TrashEntry) => {
    const at = indexOf.get(entry.id) ?? -1;
    const replacement = at >= 0 ? (rows[at + 1] ?? rows[at - 1]) : undefined;
    try {
      await repo.deleteForever(entry.id);
    } catch (failure) {
      fail(failure);
      return;
    }
    app.bump();
    latest.current.onGone(entry.id);
    if (replacement) {
      setCursorId(replacement.id);
      focusRow(indexOf.get(replacement.id)!);
    }
  };

  const [modal, setModal] = useState<Modal | null>(null);
  const rowMenu = useContextMenu();
  const [sortMenu, setSortMenu] = useState<{ x: number; y: number } | null>(null);

  const noteMenu = (id: string): MenuItem[] => {
    const note = current?.kind === "hits" ? current.rows.find((h) => h.note.id === id)?.note : sorted?.find((n) => n.id === id);
    const pinned = typeof note?.pinnedAt === "number";
    return [
      { label: pinned ? msg("list.unpin") : msg("list.pin"), run: () => setPinned(id, !pinned) },
      { label: shellMsg("list.moveTo"), run: () => setModal({ kind: "picker", noteId: id }) },
      { separator: true },
      { label: shellMsg("list.moveToTrash"), danger: true, run: () => void moveToTrash(id, false) },
    ];
  };
  const trashMenu = (entry: TrashEntry): MenuItem[] => [
    { label: msg("common.restore"), run: () => restore(entry) },
    { separator: true },
    { label: msg("trash.deleteForever"), danger: true, run: () => setModal({ kind: "delete", entry }) },
  ];
  const menuFor = (id: string): MenuItem[] | null => {
    if (current?.kind === "trash") {
      const entry = current.rows.find((e) => e.id === id);
      return entry ? trashMenu(entry) : null;
    }
    return noteMenu(id);
  };

  // ------------------------------------------------------------ events on rows

  const rowOf = (event: Event): HTMLElement | null => (event.target as Element).closest<HTMLElement>("[data-id]");

  const onRowClick = (event: MouseEvent) => {
    const element = rowOf(event);
    if (!element || (event.target as Element).closest("button")) return;
    const row = rows[Number(element.dataset.index)];
    if (!row) return;
    if (row.opens) open(row.id, "click");
    setCursorId(row.id);
  };

  const onRowMenu = (event: MouseEvent) => {
    const element = rowOf(event);
    const items = element && menuFor(element.dataset.id!);
    if (!element || !items) return;
    setCursorId(element.dataset.id!);
    rowMenu.openAtPointer(event, items);
  };

  const onRowKey = (event: KeyboardEvent) => {
    const element = event.target as HTMLElement;
    // Keys belong to the row itself, not to a button inside it.
    if (!element.dataset?.id || composing(event)) return;
    const at = Number(element.dataset.index);
    const row = rows[at];
    if (!row) return;
    const items = menuFor(row.id);
    if (items && rowMenu.openFromKey(event, items)) return;
    const move = moveKeyOf(event);
    if (move) {
      event.preventDefault();
      moveTo(moveTarget(move, at, rows.length));
      return;
    }
    if (keyIs(event, "list.open")) {
      event.preventDefault();
      if (!row.opens) return;
      if (row.id === props.openId) props.onEnterEditor();
      else open(row.id, "enter");
      return;
    }
    if (keyIs(event, "list.trash")) {
      event.preventDefault();
      if (event.repeat) return;
      if (current?.kind === "trash") {
        const entry = current.rows[at];
        if (entry) setModal({ kind: "delete", entry });
      } else void moveToTrash(row.id, true);
    }
  };

  const onSearchKey = (event: KeyboardEvent) => {
    if (composing(event)) return;
    if (keyIs(event, "search.clear")) {
      if (props.query !== "") {
        event.preventDefault();
        props.onQueryChange("");
      }
      return;
    }
    const backwards = keyIs(event, "search.previousMatch");
    if ((backwards || keyIs(event, "search.nextMatch")) && props.onFindInNote && props.query.trim() !== "") {
      event.preventDefault();
      props.onFindInNote(backwards);
      return;
    }
    if (keyIs(event, "search.toList")) {
      if (rows.length === 0) return;
      event.preventDefault();
      moveTo(cursorIndex >= 0 ? cursorIndex : 0);
    }
  };

  // ------------------------------------------------------------ drawing

  const exactNow = (props.now ?? Date.now)();
  // To the minute, so note rows are drawn again only when their date could read differently.
  const now = Math.floor(exactNow / 60_000) * 60_000;
  const name = viewName(props.view, tree.data, tags.data);
  const title = heading(props.view, name, searching, scope);
  const hasRows = rows.length > 0;
  const texts = useRowTexts();

  const header = (
    <header class="nl-header">
      {props.before}
      <h2 class="nl-heading" id={headingId} title={title}>
        {title}
      </h2>
      {props.view.kind === "trash" ? (
        hasRows && (
          <Button variant="link" onClick={() => setModal({ kind: "empty", count: rows.length })}>
            {msg("trash.emptyLabel")}
          </Button>
        )
      ) : (
        <>
          {(searching || hasRows) && (
            <IconButton
              icon="sort"
              label={msg("list.sort")}
              onClick={(event) => {
                const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
                // A press by keyboard has no pointer position: the button stands in for it.
                const from = event.detail === 0 ? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 } : { x: event.clientX, y: event.clientY };
                setSortMenu({ x: from.x + SORT_MENU_OFFSET.x, y: from.y + SORT_MENU_OFFSET.y });
              }}
            />
          )}
          <IconButton icon="newNote" label={shellMsg("list.newNote")} shortcut={SHORTCUTS["new-note"]} onClick={props.onNew} />
        </>
      )}
    </header>
  );

  const searchRow = props.view.kind !== "trash" && (
    <div class="nl-search" title={tooltipText(msg("list.search"), SHORTCUTS.find)}>
      <SearchField
        label={msg("list.search")}
        clearLabel={shellMsg("list.clearSearch")}
        placeholder={msg("search.placeholder")}
        value={props.query}
        onInput={props.onQueryChange}
        inputRef={searchInput}
        onKeyDown={onSearchKey}
      />
    </div>
  );

  const quoted = name === null ? "" : quotedName(props.view, name);
  const scopeRow = scopeApplies(props.view) && props.query.trim() !== "" && (
    <div class="nl-scope">
      <span class="nl-scope-label">{shellMsg("list.scopeLabel")}</span>
      <SegmentedControl<SearchScopeFlag>
        ariaLabel={shellMsg("list.scopeLabel")}
        value={scope}
        onChange={setScope}
        segments={[
          { value: "here", label: shellMsg("list.scopeHere"), title: shellMsg("list.scopeHereHint", { name: quoted }) },
          { value: "everywhere", label: shellMsg("list.scopeAll"), title: shellMsg("list.scopeAllHint") },
        ]}
      />
    </div>
  );

  let body: ComponentChildren = null;
  if (current && !hasRows) {
    body = <EmptyState kind={emptyKind(current, props.syncLoading ?? false)} name={quoted} onSearchEverywhere={() => setScope("everywhere")} />;
  } else if (current) {
    const mounted: number[] = [];
    for (let i = win.start; i < win.end; i++) mounted.push(i);
    if (win.extra >= 0) mounted.push(win.extra);
    const place = (i: number) => ({ index: i, count: rows.length, tabStop: i === tabStop, cursor: i === cursorIndex });
    const items = mounted.map((i) => {
      if (current.kind === "trash") {
        const entry = current.rows[i]!;
        return (
          <TrashRow
            key={entry.id}
            {...place(i)}
            entry={entry}
            open={entry.id === props.openId}
            now={exactNow}
            onRestore={restore}
            onDelete={(e) => setModal({ kind: "delete", entry: e })}
          />
        );
      }
      const hit = current.kind === "hits" ? current.rows[i]! : null;
      const key = hit ? hit.note : sorted![i]!;
      // A row whose summary is still on the way keeps its place, empty for a moment.
      const note = hit ? hit.note : summaries.get(key);
      return (
        <NoteRow
          key={key.id}
          {...place(i)}
          id={key.id}
          text={note ? texts(note.id, note.updatedAt, note.title, note.preview, hit?.snippet) : null}
          pinned={typeof key.pinnedAt === "number"}
          updatedAt={key.updatedAt}
          hit={hit !== null}
          matcher={hit !== null ? (props.matcher ?? null) : null}
          open={key.id === props.openId}
          now={now}
        />
      );
    });
    body = (
      <>
        {current.kind === "trash" && <p class="nl-trash-header">{msg("trash.header")}</p>}
        <div class="nl-scroll" ref={scroller} onScroll={onScroll}>
          <div
            class="nl-rows"
            role={current.kind === "trash" ? "list" : "listbox"}
            aria-labelledby={headingId}
            style={{ height: `${rows.length * ROW_HEIGHT}px` }}
            onClick={onRowClick}
            onContextMenu={onRowMenu}
            onKeyDown={onRowKey}
          >
            {items}
          </div>
        </div>
      </>
    );
  }

  return (
    <section class="nl-pane" role="region" aria-labelledby={headingId}>
      {header}
      {searchRow}
      {scopeRow}
      {body}
      {rowMenu.view}
      {sortMenu && (
        <ContextMenu
          x={sortMenu.x}
          y={sortMenu.y}
          label={msg("list.sort")}
          onClose={() => setSortMenu(null)}
          items={sortItems(sort.field, sort.reverse, (next) => app.setPrefs({ ...app.prefs, sort: next }))}
        />
      )}
      {modal?.kind === "picker" && (
        <NotebookPicker
          tree={tree.data ?? []}
          onPick={(notebookId) => {
            const noteId = modal.noteId;
            setModal(null);
            repo.updateNote(noteId, { notebookId }).then(() => app.bump(), fail);
          }}
          onClose={() => setModal(null)}
        />
      )}
      {modal?.kind === "delete" && (
        <ConfirmDialog
          title={msg("trash.deleteTitle")}
          text={msg("trash.deleteBody", {
            what: modal.entry.title.trim() !== "" ? `«${modal.entry.title}»` : msg("trash.noteWillDelete"),
          })}
          confirmLabel={msg("trash.deleteForever")}
          danger
          onConfirm={() => deleteForever(modal.entry)}
          onClose={() => setModal(null)}
        />
      )}
      {modal?.kind === "empty" && (
        <ConfirmDialog
          title={msg("trash.emptyTitle")}
          text={msg("trash.emptyBody", { count: modal.count })}
          confirmLabel={msg("trash.emptyLabel")}
          danger
          onConfirm={() => repo.emptyTrash().then(() => app.bump(), (failure: unknown) => void fail(failure))}
          onClose={() => setModal(null)}
        />
      )}
    </section>
  );
}

function sortItems(field: SortField, reverse: boolean, set: (next: { field: SortField; reverse: boolean }) => void): MenuItem[] {
  const byField = (value: SortField, label: string): MenuItem => ({ label, checked: field === value, run: () => set({ field: value, reverse }) });
  return [
    byField("updated", msg("list.sortUpdated")),
    byField("created", msg("list.sortCreated")),
    byField("title", msg("list.sortTitle")),
    { separator: true },
    { label: msg("list.sortReverse"), checked: reverse, run: () => set({ field, reverse: !reverse }) },
  ];
}

/** Row texts worked out once per note version and kept while the pane lives. */
function useRowTexts() {
  const cache = useRef(new Map<string, { key: string; text: RowText }>());
  return (id: string, updatedAt: number, title: string, preview: string, snippet?: string): RowText => {
    const key = `${updatedAt}\u0000${title}\u0000${snippet ?? "\u0000"}`;
    const hit = cache.current.get(id);
    if (hit && hit.key === key) return hit.text;
    const text = noteRowText(title, preview, snippet);
    cache.current.set(id, { key, text });
    return text;
  };
}

interface EmptyStateProps {
  kind: EmptyKind;
  /** The view's name as running text puts it. */
  name: string;
  onSearchEverywhere: () => void;
}

const EMPTY: Record<EmptyKind, { icon: IconName; title: () => string; text?: (name: string) => string }> = {
  trash: { icon: "trash", title: () => msg("trash.emptyState"), text: () => msg("trash.emptyStateText") },
  noHitsHere: { icon: "search", title: () => msg("search.none"), text: (name) => shellMsg("list.noResultsHere", { name }) },
  noHits: { icon: "search", title: () => msg("search.none"), text: () => shellMsg("list.noResultsText") },
  loading: { icon: "refresh", title: () => shellMsg("welcome.loading") },
  all: { icon: "newNote", title: () => shellMsg("list.emptyAll"), text: () => shellMsg("list.emptyAllText") },
  notebook: { icon: "notebook", title: () => msg("list.emptyNotebook"), text: () => shellMsg("list.emptyHint") },
  tag: { icon: "tag", title: () => msg("list.emptyTag"), text: () => shellMsg("list.emptyHint") },
};

function EmptyState({ kind, name, onSearchEverywhere }: EmptyStateProps) {
  const shape = EMPTY[kind];
  return (
    <div class="nl-empty" role={kind === "loading" ? "status" : undefined}>
      <Icon name={shape.icon} size={40} spin={kind === "loading"} class="nl-empty-icon" />
      <h3 class="nl-empty-title">{shape.title()}</h3>
      {shape.text && <p class="nl-empty-text">{shape.text(name)}</p>}
      {kind === "noHitsHere" && (
        <Button class="nl-empty-action" onClick={onSearchEverywhere}>
          {shellMsg("list.searchEverywhere")}
        </Button>
      )}
    </div>
  );
}

interface NotebookPickerProps {
  tree: readonly NotebookNode[];
  onPick: (notebookId: string | null) => void;
  onClose: () => void;
}

function NotebookPicker({ tree, onPick, onClose }: NotebookPickerProps) {
  return (
    <Dialog title={shellMsg("list.pickNotebook")} onClose={onClose}>
      <div class="nl-picker">
        <Button variant="flat" class="nl-picker-item" onClick={() => onPick(null)}>
          {msg("list.noNotebook")}
        </Button>
        {flattenTree(tree).map((node) => (
          <Button key={node.notebook.id} variant="flat" class="nl-picker-item" onClick={() => onPick(node.notebook.id)}>
            <span style={{ paddingInlineStart: `${14 * node.depth}px` }}>{node.notebook.title || msg("common.untitled")}</span>
          </Button>
        ))}
      </div>
    </Dialog>
  );
}
