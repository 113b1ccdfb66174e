// One row of the list: a note of a view or a search hit, or an entry of the
// trash. Rows are drawn at a fixed height and placed absolutely, since only
// the ones near the view are in the page.
import { memo } from "preact/compat";
import type { TrashEntry } from "../../core/store/notesRepo";
import type { TermMatcher } from "../../core/store/search";
import { msg, shellMsg } from "../i18n";
import { Button, Icon } from "../kit";
import { listDateLabel } from "./dates";
import { type RowText, displayTitle, snippetParts, stripAttachmentRefs } from "./text";
import { trashSubline } from "./view";
import { ROW_HEIGHT } from "./virtualWindow";

export interface RowPlace {
  index: number;
  count: number;
  tabStop: boolean;
  /** The keyboard cursor is on it. */
  cursor: boolean;
}

const rowStyle = (index: number) => ({ transform: `translateY(${index * ROW_HEIGHT}px)` });

export interface NoteRowProps extends RowPlace {
  id: string;
  /** Null while the row's summary is on the way. */
  text: RowText | null;
  pinned: boolean;
  updatedAt: number;
  hit: boolean;
  /** The search's words to mark in the title. */
  matcher?: TermMatcher | null;
  open: boolean;
  now: number;
}

export const NoteRow = memo(function NoteRow(props: NoteRowProps) {
  const { text } = props;
  const classes = ["nl-row", props.open && "nl-row-open", props.cursor && "nl-row-cursor"].filter(Boolean).join(" ");
  return (
    <div
      class={classes}
      role="option"
      aria-selected={props.open}
      aria-setsize={props.count}
      aria-posinset={props.index + 1}
      tabIndex={props.tabStop ? 0 : -1}
      data-id={props.id}
      data-index={props.index}
      style={rowStyle(props.index)}
    >
      {text && <NoteRowLines {...props} text={text} />}
    </div>
  );
});

function NoteRowLines(props: NoteRowProps & { text: RowText }) {
  const { text } = props;
  return (
    <>
      <div class="nl-line1">
        <span class={text.title === "" ? "nl-title nl-untitled" : "nl-title"}>
          {text.title === "" ? shellMsg("list.untitled") : props.matcher ? markedTitle(text.title, props.matcher) : text.title}
        </span>
        {props.pinned && (
          <>
            <Icon name="pinFill" size={14} class="nl-pin" />
            {/* The mark is a picture; its meaning is said in words. */}
            <span class="visually-hidden">{`, ${shellMsg("list.pinned")}`}</span>
          </>
        )}
      </div>
      <div class="nl-line2">
        <span class="nl-date">{listDateLabel(props.updatedAt, props.now)}</span>
        <span class="nl-sep" aria-hidden="true">
          {"\u2009·\u2009"}
        </span>
        {text.second === "" ? (
          <span class="nl-notext">{shellMsg("list.noText")}</span>
        ) : props.hit ? (
          <span class="nl-preview">
            {snippetParts(text.second).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : part.text))}
          </span>
        ) : (
          <span class="nl-preview">{text.second}</span>
        )}
      </div>
    </>
  );
}

function markedTitle(title: string, find: TermMatcher) {
  const parts = [];
  let at = 0;
  for (const { from, to } of find(title)) {
    if (from > at) parts.push(title.slice(at, from));
    parts.push(<mark key={from}>{title.slice(from, to)}</mark>);
    at = to;
  }
  if (at < title.length) parts.push(title.slice(at));
  return parts;
}

export interface TrashRowProps extends RowPlace {
  entry: TrashEntry;
  open: boolean;
  now: number;
  onRestore: (entry: TrashEntry) => void;
  onDelete: (entry: TrashEntry) => void;
}

export const TrashRow = memo(function TrashRow(props: TrashRowProps) {
  const { entry } = props;
  const title = displayTitle(entry.title, stripAttachmentRefs(entry.preview));
  const classes = ["nl-row", "nl-trash-row", props.open && "nl-row-open", props.cursor && "nl-row-cursor"].filter(Boolean).join(" ");
  const buttonTab = props.tabStop ? 0 : -1;
  return (
    <div
      class={classes}
      role="listitem"
      aria-current={props.open ? "true" : undefined}
      aria-setsize={props.count}
      aria-posinset={props.index + 1}
      tabIndex={props.tabStop ? 0 : -1}
      data-id={entry.id}
      data-index={props.index}
      style={rowStyle(props.index)}
    >
      <div class="nl-line1">
        {entry.type === "notebook" && <Icon name="notebook" size={14} class="nl-kind" />}
        <span class={title === "" ? "nl-title nl-untitled" : "nl-title"}>{title || shellMsg("list.untitled")}</span>
        <span class="nl-row-actions">
          <Button size="small" variant="flat" tabIndex={buttonTab} onClick={() => props.onRestore(entry)}>
            {msg("common.restore")}
          </Button>
          <Button size="small" variant="flat" class="nl-danger" tabIndex={buttonTab} onClick={() => props.onDelete(entry)}>
            {msg("trash.deleteForever")}
          </Button>
        </span>
      </div>
      <div class="nl-line2">
        <span class="nl-preview">{trashSubline(entry, props.now)}</span>
      </div>
    </div>
  );
});
