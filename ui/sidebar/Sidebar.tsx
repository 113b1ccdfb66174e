// The sidebar: all notes, the notebook tree, the tags and the trash with
// their counts, and the foot with the sync status and the settings. Rows are
// buttons; inside the sidebar the arrow keys, Home and End move between them.
import { memo } from "preact/compat";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { useApp, useQuery } from "../app";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { keyIs } from "../keys/keymap";
import { Icon, type IconName, IconButton, isContextMenuKey, type MenuItem, useContextMenu } from "../kit";
import type { ViewSelection } from "../notelist/view";
import { SidebarFoot } from "./SidebarFoot";
import { DeleteTagDialog, MoveNotebookDialog, NewNotebookDialog, RenameNotebookDialog, RenameTagDialog, TrashNotebookDialog } from "./notebookDialogs";
import { SIDEBAR_ROW_HEIGHT, mountedRows, rowIndent, subtreeIds, visibleNotebookRows } from "./tree";
import "./sidebar.css";

export interface SidebarProps {
  view: ViewSelection;
  onSelect(view: ViewSelection): void;
  /** The new notebook dialog at the top level (the shell's, like the menu command's). */
  onNewNotebook(): void;
  onSettings(): void;
  /** The folded notebooks, kept by the window so that they stay folded when the layout changes. */
  collapsed: ReadonlySet<string>;
  onCollapsedChange(collapsed: ReadonlySet<string>): void;
}

type SidebarDialog =
  | { kind: "nested"; parentId: string }
  | { kind: "rename"; id: string; title: string }
  | { kind: "move"; id: string; title: string }
  | { kind: "trash"; id: string; title: string; subtree: ReadonlySet<string> }
  | { kind: "renameTag"; id: string; name: string }
  | { kind: "deleteTag"; id: string; name: string };

const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

export function Sidebar({ view, onSelect, onNewNotebook, onSettings, collapsed, onCollapsedChange: setCollapsed }: SidebarProps) {
  useLanguage();
  const app = useApp();
  const { repo } = app.services;
  const counts = useQuery(() => repo.counts(), []).data;
  const tree = useQuery(() => repo.notebookTree(), []).data;
  const tags = useQuery(() => repo.listTags(), []).data;
  const [dialog, setDialog] = useState<SidebarDialog | null>(null);
  const menu = useContextMenu();
  const nav = useRef<HTMLElement>(null);

  const rows = useMemo(() => visibleNotebookRows(tree ?? [], collapsed), [tree, collapsed]);

  // Only the notebook rows in view (and the tab stop) are in the page, so a
  // tree of thousands folds and scrolls at the cost of a screenful.
  const block = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 800, blockTop: 0 });
  const frame = useRef(0);
  const measure = () => {
    const element = nav.current;
    const inner = block.current;
    if (!element || !inner) return;
    const blockTop = inner.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop;
    setScroll((old) =>
      old.top === element.scrollTop && old.height === element.clientHeight && old.blockTop === blockTop
        ? old
        : { top: element.scrollTop, height: element.clientHeight, blockTop },
    );
  };
  useLayoutEffect(() => {
    const element = nav.current;
    if (!element) return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    measure();
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, []);
  useLayoutEffect(measure);
  const onScroll = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(measure);
  };
  /** A notebook row to focus once it is in the page. */
  const pendingFocus = useRef<string | null>(null);
  useLayoutEffect(() => {
    const key = pendingFocus.current;
    if (key === null) return;
    const element = nav.current?.querySelector<HTMLElement>(`.sb-row[data-view="${CSS.escape(key)}"]`);
    if (element) {
      pendingFocus.current = null;
      element.focus({ preventScroll: true });
    }
  });
  const toggle = (id: string) => {
    const next = new Set(collapsed);
    if (!next.delete(id)) next.add(id);
    setCollapsed(next);
  };
  const expand = (id: string) => {
    if (!collapsed.has(id)) return;
    const next = new Set(collapsed);
    next.delete(id);
    setCollapsed(next);
  };

  const latestView = useRef(view);
  latestView.current = view;
  /** When the view shown went (a notebook, one inside it, or a tag), back to all notes. */
  const leaveView = (gone: (view: ViewSelection) => boolean) => {
    if (gone(latestView.current)) onSelect({ kind: "all" });
  };

  const notebookMenu = (id: string, title: string): MenuItem[] => [
    { label: shellMsg("nb.rename"), run: () => setDialog({ kind: "rename", id, title }) },
    { label: shellMsg("nb.nested"), run: () => setDialog({ kind: "nested", parentId: id }) },
    { label: shellMsg("nb.moveTo"), run: () => setDialog({ kind: "move", id, title }) },
    { separator: true },
    { label: shellMsg("nb.moveToTrash"), danger: true, run: () => setDialog({ kind: "trash", id, title, subtree: subtreeIds(tree ?? [], id) }) },
  ];
  const tagMenu = (id: string, name: string): MenuItem[] => [
    { label: shellMsg("tag.rename"), run: () => setDialog({ kind: "renameTag", id, name }) },
    { label: msg("sb.deleteTag"), danger: true, run: () => setDialog({ kind: "deleteTag", id, name }) },
  ];

  /** The menu of a row, for notebooks and tags. */
  const menuFor = (target: ViewSelection): MenuItem[] | null => {
    if (target.kind === "notebook") {
      const nb = rows.find((r) => r.id === target.id);
      return nb ? notebookMenu(nb.id, nb.title) : null;
    }
    if (target.kind === "tag") {
      const tag = (tags ?? []).find((t) => t.id === target.id);
      return tag ? tagMenu(tag.id, tag.name) : null;
    }
    return null;
  };

  // One set of handlers for all rows, so a row re-renders only when what it shows changes.
  const rowOf = (event: Event) => (event.target as Element).closest<HTMLElement>(".sb-row");
  const onNavClick = (event: MouseEvent) => {
    const fold = (event.target as Element).closest<HTMLElement>("[data-toggle]");
    if (fold) {
      toggle(fold.dataset.toggle!);
      return;
    }
    const element = rowOf(event);
    if (element) onSelect(viewOf(element));
  };
  const onNavContextMenu = (event: MouseEvent) => {
    const element = rowOf(event);
    const items = element ? menuFor(viewOf(element)) : null;
    if (items) menu.openAtPointer(event, items);
    else event.preventDefault();
  };
  const onNavKey = (event: KeyboardEvent) => {
    const target = event.target as HTMLElement;
    if (!target.classList.contains("sb-row") || composing(event)) return;
    if (isContextMenuKey(event)) {
      const items = menuFor(viewOf(target));
      if (!items) return;
      event.preventDefault();
      menu.openAt(target, items);
      return;
    }
    // Left and Right close and open a notebook's subtree, as in a tree.
    const expanded = target.getAttribute("aria-expanded");
    if ((keyIs(event, "sidebar.collapse") && expanded === "true") || (keyIs(event, "sidebar.expand") && expanded === "false")) {
      event.preventDefault();
      toggle(viewOf(target).id!);
      return;
    }
    // The rows in their order, mounted or not.
    const order = ["all:all", ...rows.map((r) => `notebook:${r.id}`), ...(tags ?? []).map((t) => `tag:${t.id}`), "trash:trash"];
    const at = order.indexOf(target.dataset.view!);
    let next: number;
    if (keyIs(event, "sidebar.previous")) next = at - 1;
    else if (keyIs(event, "sidebar.next")) next = at + 1;
    else if (keyIs(event, "sidebar.first")) next = 0;
    else if (keyIs(event, "sidebar.last")) next = order.length - 1;
    else return;
    event.preventDefault();
    const key = order[next];
    if (key === undefined) return;
    const element = nav.current?.querySelector<HTMLElement>(`.sb-row[data-view="${CSS.escape(key)}"]`);
    if (element) {
      element.focus();
      return;
    }
    // A notebook row out of the page: scroll it into view, then focus it.
    const index = next - 1;
    const scroller = nav.current!;
    const top = scroll.blockTop + index * SIDEBAR_ROW_HEIGHT;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + SIDEBAR_ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + SIDEBAR_ROW_HEIGHT - scroller.clientHeight;
    pendingFocus.current = key;
    measure();
  };

  // One tab stop: the selected row, or the first one when it is hidden.
  const selectedVisible =
    view.kind === "all" ||
    view.kind === "trash" ||
    (view.kind === "notebook" && rows.some((r) => r.id === view.id)) ||
    (view.kind === "tag" && (tags ?? []).some((t) => t.id === view.id));
  const isSelected = (kind: ViewSelection["kind"], id?: string) => view.kind === kind && ("id" in view ? view.id : undefined) === id;
  const tabStop = (kind: ViewSelection["kind"], id?: string) => isSelected(kind, id) || (!selectedVisible && kind === "all");
  const countIn = (map: Map<string, number> | undefined, id: string) => (counts ? (map?.get(id) ?? 0) : undefined);
  const keepIndex = view.kind === "notebook" ? rows.findIndex((r) => r.id === view.id) : -1;
  const mounted = mountedRows(rows.length, scroll.blockTop, scroll.top, scroll.height, keepIndex);
  const untitled = msg("common.untitled");
  const foldLabels = { collapse: msg("sb.collapse"), expand: msg("sb.expand") };

  return (
    <aside class="sidebar">
      <nav
        class="sb-scroll"
        ref={nav}
        aria-label={shellMsg("side.show")}
        onClick={onNavClick}
        onContextMenu={onNavContextMenu}
        onKeyDown={onNavKey}
        onScroll={onScroll}
      >
        <SidebarRow kind="all" icon="allNotes" label={msg("sb.allNotes")} count={counts?.total} selected={isSelected("all")} tabStop={tabStop("all")} />

        <div class="sb-head">
          <span class="sb-head-label">{msg("sb.notebooks")}</span>
          <IconButton icon="plus" label={msg("sb.newNotebook")} shortcut={SHORTCUTS["new-notebook"]} size={24} iconSize={16} onClick={onNewNotebook} />
        </div>
        {tree !== undefined && tree.length === 0 && <p class="sb-empty">{msg("sb.noNotebooks")}</p>}
        <div class="sb-block" ref={block} style={{ height: `${rows.length * SIDEBAR_ROW_HEIGHT}px` }}>
        {mounted.map((i) => {
          const nb = rows[i]!;
          return (
          <SidebarRow
            key={nb.id}
            top={i * SIDEBAR_ROW_HEIGHT}
            kind="notebook"
            id={nb.id}
            icon="notebook"
            label={nb.title.trim() === "" ? untitled : nb.title}
            count={countIn(counts?.byNotebook, nb.id)}
            indent={rowIndent(nb.depth)}
            expanded={nb.hasChildren ? nb.expanded : undefined}
            foldLabel={nb.hasChildren ? (nb.expanded ? foldLabels.collapse : foldLabels.expand) : undefined}
            selected={isSelected("notebook", nb.id)}
            tabStop={tabStop("notebook", nb.id)}
          />
          );
        })}
        </div>

        <div class="sb-head">
          <span class="sb-head-label">{msg("common.tags")}</span>
        </div>
        {tags !== undefined && tags.length === 0 && <p class="sb-empty">{msg("sb.noTags")}</p>}
        {(tags ?? []).map((tag) => (
          <SidebarRow
            key={tag.id}
            kind="tag"
            id={tag.id}
            icon="tag"
            label={tag.name}
            count={countIn(counts?.byTag, tag.id)}
            selected={isSelected("tag", tag.id)}
            tabStop={tabStop("tag", tag.id)}
          />
        ))}

        <hr class="sb-separator" />
        <SidebarRow
          kind="trash"
          icon="trash"
          label={msg("sb.trash")}
          count={counts && counts.trash > 0 ? counts.trash : undefined}
          selected={isSelected("trash")}
          tabStop={tabStop("trash")}
        />
      </nav>

      <SidebarFoot onSettings={onSettings} />

      {menu.view}
      {dialog?.kind === "nested" && (
        <NewNotebookDialog
          parentId={dialog.parentId}
          onCreated={(id) => {
            expand(dialog.parentId);
            onSelect({ kind: "notebook", id });
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "rename" && <RenameNotebookDialog id={dialog.id} title={dialog.title} onClose={() => setDialog(null)} />}
      {dialog?.kind === "move" && (
        <MoveNotebookDialog
          id={dialog.id}
          title={dialog.title}
          tree={tree ?? []}
          onMoved={(parentId) => {
            if (parentId !== null) expand(parentId);
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "trash" && (
        <TrashNotebookDialog
          id={dialog.id}
          title={dialog.title}
          onTrashed={() => leaveView((v) => v.kind === "notebook" && dialog.subtree.has(v.id))}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "renameTag" && <RenameTagDialog id={dialog.id} name={dialog.name} onClose={() => setDialog(null)} />}
      {dialog?.kind === "deleteTag" && (
        <DeleteTagDialog
          id={dialog.id}
          name={dialog.name}
          onDeleted={() => leaveView((v) => v.kind === "tag" && v.id === dialog.id)}
          onClose={() => setDialog(null)}
        />
      )}
    </aside>
  );
}

function viewOf(row: HTMLElement): ViewSelection & { id?: string } {
  const [kind, id] = row.dataset.view!.split(":") as [ViewSelection["kind"], string];
  return kind === "notebook" || kind === "tag" ? { kind, id } : { kind };
}

interface SidebarRowProps {
  kind: ViewSelection["kind"];
  id?: string;
  icon: IconName;
  label: string;
  count?: number;
  /** Notebook rows: the indent of their depth. */
  indent?: number;
  /** Notebooks with children: whether their subtree shows. */
  expanded?: boolean;
  foldLabel?: string;
  selected: boolean;
  tabStop: boolean;
  /** Notebook rows: where in their block they are placed. */
  top?: number;
}

/** One row; the sidebar's navigation handles its clicks, menus and keys. */
const SidebarRow = memo(function SidebarRow(props: SidebarRowProps) {
  const key = `${props.kind}:${props.id ?? props.kind}`;
  return (
    <div
      class={["sb-item", props.indent !== undefined && "sb-nested", props.selected && "selected"].filter(Boolean).join(" ")}
      style={props.top !== undefined ? { transform: `translateY(${props.top}px)` } : undefined}
    >
      {props.indent !== undefined && (
        <span class="sb-disclosure-slot" style={{ marginLeft: `${props.indent}px` }} data-toggle={props.expanded !== undefined ? props.id : undefined}>
          {props.expanded !== undefined && (
            <IconButton
              icon={props.expanded ? "chevronDown" : "chevronRight"}
              label={props.foldLabel!}
              size={24}
              iconSize={16}
              tabIndex={-1}
              class="sb-disclosure"
            />
          )}
        </span>
      )}
      <button
        type="button"
        class="sb-row"
        data-view={key}
        aria-current={props.selected ? "page" : undefined}
        aria-expanded={props.expanded}
        tabIndex={props.tabStop ? 0 : -1}
      >
        <Icon name={props.icon} size={16} class="sb-icon" />
        <span class="sb-label">{props.label}</span>
        {props.count !== undefined && <span class="sb-count">{props.count}</span>}
      </button>
    </div>
  );
});
