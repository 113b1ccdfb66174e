// The page's root: runs start-up once and shows its state.
import { useEffect, useMemo, useState } from "preact/hooks";
import { AppProvider } from "../app";
import { accountHistory } from "../history/history";
import { LockLayer } from "../lock/LockLayer";
import type { Platform } from "../platform/types";
import { type ShellScreens, windowMemory } from "../shell/MainWindow";
import { type AppStartState, startAppOnce } from "./appStart";
import { AppWindow } from "./AppWindow";
import { ErrorScreen, LoadingScreen } from "./screens";
import { type StartupDeps, eraseLocalData } from "./startup";

export interface AppProps {
  /** Null when the page cannot reach a host at all. */
  platform: Platform | null;
  /** Why there is no platform. */
  platformFailure?: string;
  startup?: Omit<StartupDeps, "platform">;
  reload?: () => void;
  /** The screens other parts of the interface plug into the main window. */
  screens?: ShellScreens;
}

export function App({ platform, platformFailure, startup, reload = () => window.location.reload(), screens }: AppProps) {
  const [state, setState] = useState<AppStartState>(
    platform ? { status: "loading" } : { status: "error", message: platformFailure ?? "no host", keyMissing: false },
  );

  useEffect(() => {
    if (!platform) return;
    let live = true;
    void startAppOnce({ ...startup, platform }).then((outcome) => {
      if (live) setState(outcome);
    });
    return () => {
      live = false;
    };
  }, [platform]);

  // Until the main window is up, nothing typed is held in memory: closing
  // only hides the window and a quit of the system may go ahead. From then
  // on the window (or the lock screen standing alone) answers them.
  const ready = state.status === "ready";
  useEffect(() => {
    if (!platform || ready) return;
    const report = (what: string) => (failure: unknown) => console.error(`${what} failed:`, failure);
    const removeMenu = platform.onMenu((id) => {
      if (id === "close-window") platform.hideWindow().catch(report("hide_window"));
      else if (id === "quit") platform.quit().catch(report("quit_now"));
    });
    const removeQuit = platform.onQuitRequested(() => {
      platform.quit().catch(report("quit_now"));
    });
    return () => {
      removeMenu();
      removeQuit();
    };
  }, [platform, ready]);

  // Above the lock layer: the window is taken down while locked and comes
  // back on the same view and note.
  const memory = useMemo(windowMemory, []);
  const services = useMemo(
    () => (state.status === "ready" ? { ...state.services, sync: state.services.scheduler, history: accountHistory(state.services.account) } : null),
    [state],
  );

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
    <AppProvider services={services ?? state.services} initialPrefs={state.services.prefs}>
      <LockLayer lock={state.lock}>
        <AppWindow screens={screens} memory={memory} />
      </LockLayer>
    </AppProvider>
  );
}
