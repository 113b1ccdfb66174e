// The settings dialog with its Dropbox part, and the sidebar's foot with its
// status line, against the test host, for the
// browser tests: the app key and the Dropbox stand-in's port come from the
// address. Not part of the application's page.
import { render } from "preact";
import { useState } from "preact/hooks";
import { installWorkerPasswordHash } from "../../../core/keys/pwhashWorker";
import { AppProvider } from "../../app";
import { Button } from "../../kit";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { LockLayer, createLock } from "../../lock";
import { createPagePlatform, failureText } from "../../platform";
import { SettingsDialog } from "../../settings/SettingsDialog";
import { SidebarFoot } from "../../sidebar/SidebarFoot";
import { startUp } from "../../startup/startup";
import "../../styles.css";

declare global {
  interface Window {
    dropboxHarness?: { ready: true };
  }
}

function StandIn() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <main class="harness-main" style={{ padding: "24px" }}>
        <h1>Garden plan</h1>
        <Button icon="settings" onClick={() => setOpen(true)}>
          Settings
        </Button>
        {open && <SettingsDialog onClose={() => setOpen(false)} />}
      </main>
      <aside class="harness-foot" style={{ width: "260px" }}>
        <SidebarFoot onSettings={() => setOpen(true)} />
      </aside>
    </>
  );
}

async function main() {
  installPageBehaviour();
  const query = new URLSearchParams(location.search);
  const port = query.get("dropboxPort") ?? "0";
  const platform = createPagePlatform();
  const services = await startUp({
    platform,
    installPasswordHash: installWorkerPasswordHash,
    dropbox: {
      appKey: query.get("appKey") ?? "",
      endpoints: { web: `https://127.0.0.1:${port}`, api: `https://127.0.0.1:${port}`, content: `https://localhost:${port}` },
    },
  });
  const lock = await createLock(platform);
  render(
    <AppProvider services={services} initialPrefs={services.prefs}>
      <LockLayer lock={lock}>
        <StandIn />
      </LockLayer>
    </AppProvider>,
    document.getElementById("app")!,
  );
  window.dropboxHarness = { ready: true };
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
