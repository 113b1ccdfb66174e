// The notices region: bottom right, newest last, announced politely; an
// error is an alert.
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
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

  // Where the focus came from, for when the notice holding it goes away.
  const cameFrom = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    document.body.appendChild(root);
    setNotices(queue.list());
    const stop = queue.subscribe(setNotices);
    const entered = (event: FocusEvent) => {
      const from = event.relatedTarget;
      if (from instanceof HTMLElement && !root.contains(from)) cameFrom.current = from;
    };
    root.addEventListener("focusin", entered);
    return () => {
      stop();
      root.removeEventListener("focusin", entered);
      root.remove();
    };
  }, [queue]);

  const act = (id: number) => {
    queue.act(id);
    // Once the notice is gone, the focus goes back unless the action moved it.
    requestAnimationFrame(() => {
      const active = document.activeElement;
      const dropped = !active || active === document.body || !active.isConnected;
      if (dropped && cameFrom.current?.isConnected) cameFrom.current.focus();
    });
  };

  return createPortal(
    <>
      {notices.map((notice) => (
        <NoticeView key={notice.id} notice={notice} queue={queue} onAct={act} />
      ))}
    </>,
    root,
  );
}

function NoticeView({ notice, queue, onAct }: { notice: Notice; queue: NoticeQueue; onAct: (id: number) => void }) {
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
        <button type="button" class="notice-action" onClick={() => onAct(notice.id)}>
          {notice.action.label}
        </button>
      )}
    </div>
  );
}
