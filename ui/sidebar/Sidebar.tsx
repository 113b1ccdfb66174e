// The sidebar: all notes, the notebook tree, the tags and the trash with
// their counts, and the foot with the sync status and the settings. Rows are
// buttons; inside the sidebar the arrow keys, Home and End move between them.
import { useMemo, useRef, useState } from "preact/hooks";
import { useApp, useQuery } from "../app";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { Icon, type IconName, IconButton, type MenuItem, useContextMenu } from "../kit";
import { type ViewSelection, sameView } from "../notelist/view";
import { DeleteTagDialog, MoveNotebookDialog, NewNotebookDialog, RenameNotebookDialog, RenameTagDialog, TrashNotebookDialog } from "./notebookDialogs";
import { rowIndent, subtreeIds, visibleNotebookRows } from "./tree";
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

const noModifiers = (event: KeyboardEvent) => !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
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

  const onNavKey = (event: KeyboardEvent) => {
    if (!noModifiers(event) || composing(event)) return;
    const target = event.target as HTMLElement;
    if (!target.classList.contains("sb-row")) return;
    const all = Array.from(nav.current?.querySelectorAll<HTMLElement>(".sb-row") ?? []);
    const at = all.indexOf(target);
    let next: HTMLElement | undefined;
    if (event.key === "ArrowUp") next = all[at - 1];
    else if (event.key === "ArrowDown") next = all[at + 1];
    else if (event.key === "Home") next = all[0];
    else if (event.key === "End") next = all[all.length - 1];
    else return;
    event.preventDefault();
    next?.focus();
  };

  // One tab stop: the selected row, or the first one when it is hidden.
  const selectedVisible =
    view.kind === "all" ||
    view.kind === "trash" ||
    (view.kind === "notebook" && rows.some((r) => r.id === view.id)) ||
    (view.kind === "tag" && (tags ?? []).some((t) => t.id === view.id));

  const row = (props: {
    target: ViewSelection;
    icon: IconName;
    label: string;
    count?: number;
    indent?: number;
    disclosure?: { expanded: boolean; toggle(): void } | null;
    menuItems?: () => MenuItem[];
    expanded?: boolean;
  }) => {
    const selected = sameView(props.target, view);
    const tabStop = selected || (!selectedVisible && props.target.kind === "all");
    const id = "id" in props.target ? props.target.id : props.target.kind;
    return (
      <div class={selected ? "sb-item selected" : "sb-item"} key={`${props.target.kind}:${id}`}>
        {props.indent !== undefined && (
          <span class="sb-disclosure-slot" style={{ marginLeft: `${props.indent}px` }}>
            {props.disclosure && (
              <IconButton
                icon={props.disclosure.expanded ? "chevronDown" : "chevronRight"}
                label={props.disclosure.expanded ? msg("sb.collapse") : msg("sb.expand")}
                size={24}
                iconSize={16}
                tabIndex={-1}
                class="sb-disclosure"
                onClick={props.disclosure.toggle}
              />
            )}
          </span>
        )}
        <button
          type="button"
          class="sb-row"
          data-view={`${props.target.kind}:${id}`}
          aria-current={selected ? "page" : undefined}
          aria-expanded={props.disclosure ? props.disclosure.expanded : undefined}
          tabIndex={tabStop ? 0 : -1}
          onClick={() => onSelect(props.target)}
          onContextMenu={(event) => {
            if (props.menuItems) menu.openAtPointer(event, props.menuItems());
            else event.preventDefault();
          }}
          onKeyDown={(event) => {
            if (props.menuItems && menu.openFromKey(event, props.menuItems())) return;
            // Left and Right close and open a notebook's subtree, as in a tree.
            const d = props.disclosure;
            if (d && noModifiers(event) && !composing(event)) {
              if ((event.key === "ArrowLeft" && d.expanded) || (event.key === "ArrowRight" && !d.expanded)) {
                event.preventDefault();
                d.toggle();
              }
            }
          }}
        >
          <Icon name={props.icon} size={16} class="sb-icon" />
          <span class="sb-label">{props.label}</span>
          {props.count !== undefined && <span class="sb-count">{props.count}</span>}
        </button>
      </div>
    );
  };

  const countIn = (map: Map<string, number> | undefined, id: string) => (counts ? (map?.get(id) ?? 0) : undefined);

  return (
    <aside class="sidebar">
      <nav class="sb-scroll" ref={nav} onKeyDown={onNavKey} aria-label={shellMsg("side.show")}>
        {row({ target: { kind: "all" }, icon: "allNotes", label: msg("sb.allNotes"), count: counts?.total })}

        <div class="sb-head">
          <span class="sb-head-label">{msg("sb.notebooks")}</span>
          <IconButton icon="plus" label={msg("sb.newNotebook")} shortcut={SHORTCUTS["new-notebook"]} size={24} iconSize={16} onClick={onNewNotebook} />
        </div>
        {tree !== undefined && tree.length === 0 && <p class="sb-empty">{msg("sb.noNotebooks")}</p>}
        {rows.map((nb) =>
          row({
            target: { kind: "notebook", id: nb.id },
            icon: "notebook",
            label: nb.title.trim() === "" ? msg("common.untitled") : nb.title,
            count: countIn(counts?.byNotebook, nb.id),
            indent: rowIndent(nb.depth),
            disclosure: nb.hasChildren ? { expanded: nb.expanded, toggle: () => toggle(nb.id) } : null,
            menuItems: () => notebookMenu(nb.id, nb.title),
          }),
        )}

        <div class="sb-head">
          <span class="sb-head-label">{msg("common.tags")}</span>
        </div>
        {tags !== undefined && tags.length === 0 && <p class="sb-empty">{msg("sb.noTags")}</p>}
        {(tags ?? []).map((tag) =>
          row({
            target: { kind: "tag", id: tag.id },
            icon: "tag",
            label: tag.name,
            count: countIn(counts?.byTag, tag.id),
            menuItems: () => tagMenu(tag.id, tag.name),
          }),
        )}

        <hr class="sb-separator" />
        {row({ target: { kind: "trash" }, icon: "trash", label: msg("sb.trash"), count: counts && counts.trash > 0 ? counts.trash : undefined })}
      </nav>

      <div class="sb-foot">
        <button type="button" class="sb-status" title={msg("settings.title")} onClick={onSettings}>
          <span class="sb-dot" data-state="off" aria-hidden="true" />
          <span class="sb-status-line">{shellMsg("sync.local")}</span>
        </button>
        <IconButton icon="settings" label={msg("sb.settings")} shortcut={SHORTCUTS.settings} onClick={onSettings} />
      </div>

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
