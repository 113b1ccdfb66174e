import { render } from "preact";
import { useEffect } from "preact/hooks";
import { type Platform, createPagePlatform } from "./platform";
import "./styles.css";

function App({ platform }: { platform: Platform | null }) {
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

  return (
    <main class="shell">
      <h1>Inkwarden</h1>
      <p class="status" role="status">
        {platform ? "Ready" : "The host cannot be reached from this page."}
      </p>
    </main>
  );
}

function startPlatform(): Platform | null {
  try {
    return createPagePlatform();
  } catch (error) {
    console.error(error);
    return null;
  }
}

render(<App platform={startPlatform()} />, document.getElementById("app")!);
