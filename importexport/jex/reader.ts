// Joplin export archives (.jex): a tar of one text file per item plus the
// attachments' bytes under resources/. References between notes and to
// attachments stay as ":/" and the Joplin id; the bundle import rewrites them.
import type { BundleNote, BundleNotebook, BundleResource, BundleTag, ImportBundle, ReaderOptions, SourceFile } from "../bundle";
import { ImportError } from "../errors";
import { extensionForMime, mimeForName } from "../mime";
import { breakNotebookCycles, readTime } from "../values";
import { type JoplinItem, parseItem } from "./item";
import { TarFormatError, readTar } from "./tar";

const NOTE = "1";
const NOTEBOOK = "2";
const RESOURCE = "4";
const TAG = "5";
const NOTE_TAG = "6";

const OWN_EXTENSION = /\.[A-Za-z0-9]{1,8}$/;
const utf8 = new TextDecoder("utf-8", { fatal: true });

function defaultTitle(language: "en" | "ru"): string {
  return language === "ru" ? "Без названия" : "Untitled";
}

/** The Russian plural form for a count: one, few or many. */
function russianPlural(n: number, one: string, few: string, many: string): string {
  const mod10 = n % 10;
  const mod100 = n % 100;
  if (mod10 === 1 && mod100 !== 11) return one;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return few;
  return many;
}

function todoWarning(count: number, language: "en" | "ru"): string {
  if (language === "ru") {
    return `Задачи импортированы как чек-листы: ${count} ${russianPlural(count, "задача", "задачи", "задач")} (сроки сохранены текстом, напоминания не переносятся)`;
  }
  return `${count} ${count === 1 ? "to-do" : "to-dos"} imported as checklists (due dates kept as text; reminders not imported)`;
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

function utcStamp(ms: number): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
}

function resourceFile(id: string, item: JoplinItem): { filename: string; mime: string } {
  let filename = item.props.get("filename") || item.title || id;
  const ext = (item.props.get("file_extension") ?? "").replace(/^\./, "");
  if (ext !== "" && !filename.toLowerCase().endsWith(`.${ext.toLowerCase()}`) && !OWN_EXTENSION.test(filename)) {
    filename = `${filename}.${ext}`;
  }
  const mime = item.props.get("mime") || mimeForName(filename);
  if (!OWN_EXTENSION.test(filename)) {
    const fromMime = extensionForMime(mime);
    if (fromMime) filename = `${filename}.${fromMime}`;
  }
  return { filename, mime };
}

function todoHeader(item: JoplinItem, language: "en" | "ru"): string {
  const done = Number(item.props.get("todo_completed") ?? "0") > 0;
  let text = `- [${done ? "x" : " "}] ${item.title.trim() || defaultTitle(language)}`;
  const dueText = item.props.get("todo_due") ?? "";
  const due = Number(dueText) > 0 ? readTime(dueText) : undefined;
  if (due !== undefined) text += `\n${language === "ru" ? "Срок" : "Due"}: ${utcStamp(due)} UTC`;
  return text;
}

export function readJex(files: SourceFile[], options: ReaderOptions): ImportBundle {
  const file = files[0];
  if (!file) throw new ImportError("Not a valid tar archive");
  let tar;
  try {
    tar = readTar(file.data);
  } catch (error) {
    if (error instanceof TarFormatError) throw new ImportError(error.message, { cause: error });
    throw error;
  }
  const warnings = [...tar.warnings];
  const resourceData = new Map<string, Uint8Array>();
  const itemFiles: { name: string; data: Uint8Array }[] = [];
  for (const entry of tar.entries) {
    const name = entry.name.startsWith("./") ? entry.name.slice(2) : entry.name;
    if (name.startsWith("resources/")) {
      const base = name.slice(name.lastIndexOf("/") + 1);
      const dot = base.indexOf(".");
      const id = dot < 0 ? base : base.slice(0, dot);
      if (id !== "") resourceData.set(id, entry.data);
    } else if (name.endsWith(".md") && !name.includes("/")) {
      itemFiles.push({ name, data: entry.data });
    }
  }

  const notebooks: BundleNotebook[] = [];
  const tags: BundleTag[] = [];
  const resources: BundleResource[] = [];
  const notes: { id: string; item: JoplinItem }[] = [];
  const links: { noteId: string; tagId: string }[] = [];

  itemFiles.forEach((file, index) => {
    options.progress?.(index, itemFiles.length);
    let item: JoplinItem;
    try {
      item = parseItem(utf8.decode(file.data));
    } catch {
      warnings.push(`${file.name}: cannot parse`);
      return;
    }
    const id = item.props.get("id") || file.name.slice(0, -3);
    const deleted = item.props.get("deleted_time");
    if (deleted !== undefined && deleted !== "" && deleted !== "0") return;
    const type = item.props.get("type_") ?? "";
    switch (type) {
      case NOTE:
        notes.push({ id, item });
        break;
      case NOTEBOOK:
        notebooks.push({ key: id, parentKey: item.props.get("parent_id") || null, title: item.title || defaultTitle(options.language) });
        break;
      case RESOURCE: {
        const data = resourceData.get(id);
        if (!data) {
          warnings.push(`resource ${id}: file data missing`);
          break;
        }
        // A copy, so the archive itself can go once the bundle is written.
        resources.push({ key: id, ...resourceFile(id, item), data: data.slice() });
        break;
      }
      case TAG:
        tags.push({ key: id, name: item.title });
        break;
      case NOTE_TAG: {
        const noteId = item.props.get("note_id");
        const tagId = item.props.get("tag_id");
        if (noteId && tagId) links.push({ noteId, tagId });
        break;
      }
      default:
        warnings.push(`${file.name}: unsupported item type ${type}`);
    }
  });

  const tagIds = new Set(tags.map((t) => t.key));
  const notebookIds = new Set(notebooks.map((n) => n.key));
  const tagsOf = new Map<string, string[]>();
  for (const { noteId, tagId } of links) {
    if (!tagIds.has(tagId)) continue;
    const list = tagsOf.get(noteId) ?? [];
    if (!list.includes(tagId)) list.push(tagId);
    tagsOf.set(noteId, list);
  }

  let todos = 0;
  const bundleNotes: BundleNote[] = notes.map(({ id, item }) => {
    let body = item.body;
    if (item.props.get("is_todo") === "1") {
      todos++;
      const header = todoHeader(item, options.language);
      body = body === "" ? header : `${header}\n\n${body}`;
    }
    const parent = item.props.get("parent_id") ?? "";
    const note: BundleNote = {
      key: id,
      notebookKey: notebookIds.has(parent) ? parent : null,
      title: item.title,
      body,
      tagKeys: tagsOf.get(id) ?? [],
    };
    const created = readTime(item.props.get("user_created_time") || item.props.get("created_time"));
    const updated = readTime(item.props.get("user_updated_time") || item.props.get("updated_time"));
    if (created !== undefined) note.createdAt = created;
    if (updated !== undefined) note.updatedAt = updated;
    return note;
  });
  if (todos > 0) warnings.push(todoWarning(todos, options.language));
  breakNotebookCycles(notebooks, warnings);
  options.progress?.(itemFiles.length, itemFiles.length);
  return { notebooks, notes: bundleNotes, tags, resources, warnings };
}
