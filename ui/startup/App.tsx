// The page's root: runs start-up once and shows its state.
import { useEffect, useState } from "preact/hooks";
import type { Platform } from "../platform/types";
import { ErrorScreen, LoadingScreen } from "./screens";
import { type StartupDeps, type StartupState, eraseLocalData, startOnce } from "./startup";

export interface AppProps {
  /** Null when the page cannot reach a host at all. */
  platform: Platform | null;
  /** Why there is no platform. */
  platformFailure?: string;
  startup?: Omit<StartupDeps, "platform">;
  reload?: () => void;
}

export function App({ platform, platformFailure, startup, reload = () => window.location.reload() }: AppProps) {
  const [state, setState] = useState<StartupState>(
    platform ? { status: "loading" } : { status: "error", message: platformFailure ?? "no host", keyMissing: false },
  );

  useEffect(() => {
    if (!platform) return;
    let live = true;
    void startOnce({ ...startup, platform }).then((outcome) => {
      if (live) setState(outcome);
    });
    return () => {
      live = false;
    };
  }, [platform]);

  useEffect(() => {
    if (!platform) return;
    const report = (what: string) => (failure: unknown) => console.error(`${what} failed:`, failure);
    const removeMenu = platform.onMenu((id) => {
      // The window's close button arrives as this menu command; with no edits
      // to write yet, closing only hides the window, as the File menu does.
      if (id === "close-window") platform.hideWindow().catch(report("hide_window"));
    });
    // Nothing is held in memory yet, so a quit of the system may go ahead.
    const removeQuit = platform.onQuitRequested(() => {
      platform.quit().catch(report("quit_now"));
    });
    return () => {
      removeMenu();
      removeQuit();
    };
  }, [platform]);

  if (state.status === "loading") return <LoadingScreen />;
  if (state.status === "error") {
    return (
      <ErrorScreen
        message={state.message}
        keyMissing={state.keyMissing}
        onQuit={platform ? () => void platform.quit().catch(() => undefined) : undefined}
        onErase={
          platform
            ? async () => {
                await eraseLocalData(platform);
                reload();
              }
            : undefined
        }
      />
    );
  }
  return (
    <main class="shell">
      <h1>Inkwarden</h1>
      <p class="status" role="status">
        Ready
      </p>
    </main>
  );
}
