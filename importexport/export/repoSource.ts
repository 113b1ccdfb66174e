// What the export reads from the repository: every item in one query, and
// each attachment's bytes opened with the current keys.
import type { NotesRepo } from "../../core/store/notesRepo";
import type { ExportSource } from "./markdownZip";

export function repoExportSource(repo: NotesRepo): ExportSource {
  return {
    items: async () => (await repo.store.list()).map(({ entry }) => entry.current),
    readAttachment: async (resource) => (await repo.getAttachmentData(resource.id))?.data ?? null,
  };
}
