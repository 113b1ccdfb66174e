// The lock layer wraps the application. While locked, the application is
// not in the page at all: at start it is not built until the first unlock,
// and on locking it is taken down as soon as its edits had their first try
// at being written (hidden meanwhile). A note's text is thus neither shown
// nor readable from the page while the lock screen stands.
import type { ComponentChildren } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useApp } from "../app";
import { flushAll } from "../editor/flushRegistry";
import { shellMsg } from "../i18n";
import { ConfirmDialog } from "../kit";
import { QuitSequence } from "../shell/quitting";
import { LockContext } from "./context";
import type { LockController } from "./controller";
import { LockScreen } from "./LockScreen";
import "./lock.css";

/** The longest the hidden application stays in the page after locking. */
export const TAKE_DOWN_MS = 2_000;

export interface LockLayerProps {
  lock: LockController;
  children?: ComponentChildren;
}

export function LockLayer({ lock, children }: LockLayerProps) {
  const app = useApp();
  const [locked, setLocked] = useState(lock.locked);
  const [appShown, setAppShown] = useState(!lock.locked);

  useEffect(
    () =>
      lock.subscribe((event) => {
        if (event === "locked") {
          setLocked(true);
          // Whatever a notice said of the notes goes with them.
          for (const notice of app.notices.list()) app.dismissNotice(notice.id);
          // A write that hangs must not keep the notes in the page; taken
          // down, the editor keeps what it could not write and the lock's
          // retries go on writing it.
          const cap = new Promise((done) => setTimeout(done, TAKE_DOWN_MS));
          void Promise.race([lock.firstFlush, cap]).then(() => {
            if (lock.locked) setAppShown(false);
          });
        } else if (event === "unlocked") {
          setLocked(false);
          setAppShown(true);
        }
      }),
    [lock],
  );

  return (
    <LockContext.Provider value={lock}>
      {appShown && children}
      {locked && <LockScreen lock={lock} />}
      <StandaloneWindow active={locked && !appShown} />
    </LockContext.Provider>
  );
}

/**
 * While only the lock screen exists, it serves the window: closing hides it
 * and quitting goes ahead, once any edit kept from before the lock is written
 * (or the user chose to go without it, in a question above the lock screen).
 */
function StandaloneWindow({ active }: { active: boolean }) {
  const { services } = useApp();
  // Listening all along, acting only while alone: the window's commands
  // never fall into a gap between the lock screen and the application.
  const alone = useRef(active);
  alone.current = active;
  const platform = services.platform;
  const [asking, setAsking] = useState<((answer: "quit" | "stay") => void) | null>(null);
  const quitting = useMemo(
    () =>
      new QuitSequence({
        flushAll,
        quitNow: () => platform.quit(),
        quitCancel: () => platform.quitCancel(),
        ask: () => new Promise((answer) => setAsking(() => answer)),
        report: (what, failure) => console.error(`${what} failed:`, failure),
      }),
    [platform],
  );

  useEffect(() => {
    const report = (what: string) => (failure: unknown) => console.error(`${what} failed:`, failure);
    const removeMenu = platform.onMenu((id) => {
      if (!alone.current) return;
      if (id === "close-window") platform.hideWindow().catch(report("hide_window"));
      else if (id === "quit") void quitting.request();
    });
    const removeQuit = platform.onQuitRequested(() => {
      if (alone.current) void quitting.request();
    });
    return () => {
      removeMenu();
      removeQuit();
    };
  }, [platform, quitting]);

  if (!asking) return null;
  const answer = (choice: "quit" | "stay") => {
    setAsking(null);
    asking(choice);
  };
  return (
    <ConfirmDialog
      title={shellMsg("quit.title")}
      text={shellMsg("quit.body")}
      confirmLabel={shellMsg("quit.anyway")}
      danger
      lockExempt
      onConfirm={() => answer("quit")}
      onClose={() => answer("stay")}
    />
  );
}

