// The gallery page: the real start-up against the test host, then every
// building block inside the real application context.
import { render } from "preact";
import { type AppHooks, AppProvider, type AppServices, type SyncLink } from "../app/context";
import { loadPrefs } from "../app/prefs";
import { createPagePlatform, failureText } from "../platform";
import { startUp } from "../startup/startup";
import { installPageBehaviour } from "../kit/pageBehaviour";
import { Gallery } from "./Gallery";
import "../styles.css";
import "./gallery.css";

async function main() {
  installPageBehaviour();
  const language = new URLSearchParams(window.location.search).get("lang") === "ru" ? "ru" : "en";
  const platform = createPagePlatform();
  const started = await startUp({ platform });
  // No sync runs here: a recorder stands in for the scheduler, and the tests
  // reach the hooks that sync would call.
  const calls: string[] = [];
  const sync: SyncLink = {
    localChanged: () => calls.push("localChanged"),
    setForeground: (foreground) => calls.push(`foreground ${foreground}`),
  };
  const hooks: AppHooks = { onApplied: () => undefined, onConflict: () => undefined };
  const services: AppServices = { ...started, sync, hooks };
  (window as unknown as { galleryProbe: unknown }).galleryProbe = { calls, hooks, repo: started.repo };
  const prefs = await loadPrefs(platform.secrets);
  render(
    <AppProvider services={services} initialPrefs={{ ...prefs, language }}>
      <Gallery />
    </AppProvider>,
    document.getElementById("app")!,
  );
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
