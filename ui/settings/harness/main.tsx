// The settings dialog and the lock in the real application context against
// the test host, for the browser tests. A small stand-in for the window
// layout shows a note's text, opens the settings on the "settings" menu
// command and locks on "lock-now". Not part of the application's page.
import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { installWorkerPasswordHash } from "../../../core/keys/pwhashWorker";
import { AppProvider, useApp } from "../../app";
import { registerFlush } from "../../editor/flushRegistry";
import { Button } from "../../kit";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { LockLayer, createLock, lockFromMenu, useLock } from "../../lock";
import { createPagePlatform, failureText } from "../../platform";
import { startUp } from "../../startup/startup";
import { SettingsDialog } from "../SettingsDialog";
import { UpdateNotice } from "../UpdateNotice";
import "../../styles.css";

declare global {
  interface Window {
    settingsHarness?: { ready: true; failWrites(): void };
  }
}

function StandInLayout() {
  const app = useApp();
  const lock = useLock();
  const [settingsOpen, setSettingsOpen] = useState(false);

  useEffect(
    () =>
      app.services.platform.onMenu((id) => {
        if (lock.locked) return;
        if (id === "settings") setSettingsOpen(true);
        if (id === "lock-now") lockFromMenu(lock, app.toast);
      }),
    [lock],
  );

  return (
    <main class="harness-main" style={{ padding: "24px" }}>
      <h1>Garden plan</h1>
      <p class="harness-note">Plant the tulips by the north fence before the frost.</p>
      <Button icon="settings" onClick={() => setSettingsOpen(true)}>
        Settings
      </Button>
      {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      <UpdateNotice />
    </main>
  );
}

async function main() {
  installPageBehaviour();
  const platform = createPagePlatform();
  const services = await startUp({ platform, installPasswordHash: installWorkerPasswordHash });
  const lock = await createLock(platform);
  render(
    <AppProvider services={services} initialPrefs={services.prefs}>
      <LockLayer lock={lock}>
        <StandInLayout />
      </LockLayer>
    </AppProvider>,
    document.getElementById("app")!,
  );
  window.settingsHarness = {
    ready: true,
    // An edit that cannot be written, as when the disk is full.
    failWrites: () => void registerFlush(() => Promise.reject(new Error("disk full"))),
  };
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
