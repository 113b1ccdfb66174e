// The editor's preview: the body rendered with its attachments, and what a
// click in it asks for: save an attachment, open a web or mail link in the
// system's browser, open another note, or toggle a checklist line.
import { useMemo, useRef } from "preact/hooks";
import { type AppContextValue, useApp, useQuery } from "../app";
import { previewResources } from "../attachments/save";
import { referencedIds } from "../attachments/rules";
import { attachmentReader, saveAttachmentOf } from "../attachments/useAttachments";
import { msg, useLanguage } from "../i18n";
import type { TermMatcher } from "../../core/store/search";
import type { PreviewAction } from "./hitTargets";
import { markTerms } from "./markTerms";
import { PreviewFrame } from "./PreviewFrame";
import { type ResourceMap, renderNoteHtml } from "./renderNoteHtml";

export interface NotePreviewProps {
  body: string;
  /** A task box was clicked on this zero-based source line; absent where nothing may change. */
  onToggleTask?: (line: number) => void;
  /** Opens another note. */
  onOpenNote: (id: string) => void;
  /** The search's words to mark. */
  matcher?: TermMatcher | null;
}

export async function runPreviewAction(
  app: AppContextValue,
  action: PreviewAction,
  handlers: Pick<NotePreviewProps, "onToggleTask" | "onOpenNote">,
): Promise<void> {
  switch (action.kind) {
    case "resource":
      return saveAttachmentOf(app, action.id);
    case "url":
      try {
        await app.services.platform.openExternal(action.url);
      } catch {
        // The address itself, so that it can still be copied into a browser by hand.
        app.toast(action.url, { error: true });
      }
      return;
    case "note": {
      const item = await app.services.repo.get(action.id).catch(() => null);
      if (item?.type === "note") handlers.onOpenNote(item.id);
      return;
    }
    case "task":
      handlers.onToggleTask?.(action.line);
      return;
    case "none":
      return;
  }
}

const NO_RESOURCES: ResourceMap = new Map();

export function NotePreview({ body, onToggleTask, onOpenNote, matcher = null }: NotePreviewProps) {
  useLanguage();
  const app = useApp();
  const key = referencedIds(body).join(" ");
  const resources = useQuery(async () => ({ key, map: await previewResources(body, attachmentReader(app)) }), [key]).data;
  const handlers = useRef({ onToggleTask, onOpenNote });
  handlers.current = { onToggleTask, onOpenNote };
  // Until the attachments are read the fragment is not drawn without them: the last one stays.
  const map = key === "" ? NO_RESOURCES : resources?.key === key ? resources.map : null;
  const shown = useRef("");
  const html = useMemo(() => (map ? renderNoteHtml(body, map) : shown.current), [body, map]);
  shown.current = html;
  const marked = useMemo(() => (matcher ? markTerms(html, matcher) : html), [html, matcher]);
  return (
    <PreviewFrame
      html={marked}
      label={msg("note.preview")}
      onAction={(action) => void runPreviewAction(app, action, handlers.current)}
    />
  );
}
