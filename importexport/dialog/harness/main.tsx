// A page of its own for the browser tests of the import dialog: the real
// start-up against the test host, then the dialog inside the real
// application context, opened again whenever it is closed.
import { render } from "preact";
import { useState } from "preact/hooks";
import { AppProvider, type AppServices } from "../../../ui/app";
import { loadPrefs } from "../../../ui/app/prefs";
import { installPageBehaviour } from "../../../ui/kit/pageBehaviour";
import { createPagePlatform, failureText } from "../../../ui/platform";
import { startUp } from "../../../ui/startup/startup";
import { ImportDialog } from "../ImportDialog";
import "../../../ui/styles.css";

function Harness() {
  const [open, setOpen] = useState(true);
  return open ? (
    <ImportDialog onClose={() => setOpen(false)} />
  ) : (
    <button type="button" onClick={() => setOpen(true)}>
      open
    </button>
  );
}

async function main() {
  installPageBehaviour();
  const language = new URLSearchParams(window.location.search).get("lang") === "ru" ? "ru" : "en";
  const platform = createPagePlatform();
  const started = await startUp({ platform });
  const services: AppServices = { ...started };
  (window as unknown as { importProbe: unknown }).importProbe = { repo: started.repo };
  const prefs = await loadPrefs(platform.secrets);
  render(
    <AppProvider services={services} initialPrefs={{ ...prefs, language }}>
      <Harness />
    </AppProvider>,
    document.getElementById("app")!,
  );
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
