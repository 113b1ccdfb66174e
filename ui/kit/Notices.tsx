// The notices region: bottom right, newest last, announced politely; an
// error is an alert.
import { createPortal } from "preact/compat";
import { useLayoutEffect, useState } from "preact/hooks";
import { Icon } from "./Icon";
import type { Notice, NoticeQueue } from "./noticeQueue";

export interface NoticesProps {
  queue: NoticeQueue;
}

export function Notices({ queue }: NoticesProps) {
  const [notices, setNotices] = useState<readonly Notice[]>(() => queue.list());
  const [root] = useState(() => {
    const element = document.createElement("div");
    element.className = "notices";
    element.setAttribute("aria-live", "polite");
    return element;
  });

  useLayoutEffect(() => {
    document.body.appendChild(root);
    setNotices(queue.list());
    const stop = queue.subscribe(setNotices);
    return () => {
      stop();
      root.remove();
    };
  }, [queue]);

  return createPortal(
    <>
      {notices.map((notice) => (
        <NoticeView key={notice.id} notice={notice} queue={queue} />
      ))}
    </>,
    root,
  );
}

function NoticeView({ notice, queue }: { notice: Notice; queue: NoticeQueue }) {
  const hold = () => queue.hold(notice.id);
  const release = () => queue.release(notice.id);
  return (
    <div
      class={notice.error ? "notice notice-error" : "notice"}
      role={notice.error ? "alert" : "status"}
      onMouseEnter={hold}
      onMouseLeave={release}
      onFocusCapture={hold}
      onBlurCapture={release}
    >
      {notice.error && <Icon name="alert" size={16} class="notice-icon" />}
      <span class="notice-text">{notice.text}</span>
      {notice.action && (
        <button type="button" class="notice-action" onClick={() => queue.act(notice.id)}>
          {notice.action.label}
        </button>
      )}
    </div>
  );
}
