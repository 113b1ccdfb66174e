// The strip under a note's body: one button per attachment the body refers
// to, each saving its file through the system's save dialog.
import { useMemo } from "preact/hooks";
import type { ResourceItem } from "../../core/store/item";
import { useApp, useQuery } from "../app";
import { formatSize, msg, shellMsg, useLanguage } from "../i18n";
import { Icon } from "../kit";
import { referencedIds } from "./rules";
import { saveAttachmentOf } from "./useAttachments";
import "./attachments.css";

export interface AttachmentStripProps {
  /** The body as last committed. */
  body: string;
}

export function AttachmentStrip({ body }: AttachmentStripProps) {
  useLanguage();
  const app = useApp();
  const { repo } = app.services;
  // The pane around it is drawn again after every save; a long body is read for its references only when it changed.
  const ids = useMemo(() => referencedIds(body), [body]);
  const key = ids.join(" ");
  const resources = useQuery(async () => {
    const found: ResourceItem[] = [];
    for (const id of ids) {
      const item = await repo.get(id);
      if (item?.type === "resource") found.push(item);
    }
    return found;
  }, [key]).data;

  if (!resources || resources.length === 0 || key === "") return null;
  return (
    <div class="att-strip" role="group" aria-label={shellMsg("ed.attachments")}>
      <span class="att-label">{shellMsg("ed.attachments")}</span>
      <div class="att-chips">
        {resources.map((resource) => {
          const size = formatSize(resource.size);
          return (
            <button
              key={resource.id}
              type="button"
              class="att-chip"
              title={`${shellMsg("ed.save")} · ${size}`}
              onClick={() => void saveAttachmentOf(app, resource.id)}
            >
              <Icon name="paperclip" size={12} class="att-clip" />
              <span class="att-name">{resource.filename || msg("common.untitled")}</span>
              <span class="att-size">{size}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
