// The account management dialogs in the real application context against the
// test host, for the browser tests: one button per dialog over a session whose
// token the test put into the secret store, and a record of what the dialogs
// told their opener. Not part of the application's page.
import { render } from "preact";
import { useState } from "preact/hooks";
import { installWorkerPasswordHash } from "../../../../core/keys/pwhashWorker";
import { SECRET_NAMES } from "../../../../core/keys/secretNames";
import { CloudAuthClient } from "../../../../core/sync/authClient";
import { AppProvider, useApp } from "../../../app";
import { msg } from "../../../i18n";
import { Button } from "../../../kit";
import { installPageBehaviour } from "../../../kit/pageBehaviour";
import { createPagePlatform, failureText } from "../../../platform";
import { startUp } from "../../../startup/startup";
import {
  type ManageDeps,
  openChangePasswordDialog,
  openDeleteAccountDialog,
  openDevicesDialog,
  openTwoFactorDisableDialog,
  openTwoFactorSetupDialog,
  openUsageDialog,
} from "..";
import "../../../styles.css";

declare global {
  interface Window {
    manageHarness?: { ready: true; events: string[] };
  }
}

const events: string[] = [];

function Harness({ email }: { email: string }) {
  const app = useApp();
  const [busy, setBusy] = useState(false);
  const { platform, info } = app.services;
  const deps: ManageDeps = {
    ctx: app,
    client: new CloudAuthClient({
      baseUrl: info.apiUrl,
      fetch: (url, init) => platform.fetch(url, init),
      token: () => platform.secrets.get(SECRET_NAMES.session),
    }),
    email,
    onSignedOut: (reason) => void events.push(`signedOut:${reason}`),
    onPasswordChanged: (version) => void events.push(`passwordChanged:${version}`),
  };
  const open = (name: string, run: () => Promise<boolean>) => async () => {
    setBusy(true);
    try {
      events.push(`${name}:${await run()}`);
    } finally {
      setBusy(false);
    }
  };
  const totpEnabled = new URLSearchParams(location.search).get("totp") === "1";
  return (
    <main class="harness-main" style={{ padding: "24px", display: "flex", flexDirection: "column", gap: "12px", alignItems: "flex-start" }}>
      <h1>{email}</h1>
      <div class="settings-buttons">
        <Button class="open-password" onClick={open("password", () => openChangePasswordDialog(deps))}>
          {msg("acct.changePassword")}
        </Button>
        <Button class="open-totp-on" disabled={busy} onClick={open("totpOn", () => openTwoFactorSetupDialog(deps))}>
          {msg("acct.totpEnable")}
        </Button>
        <Button class="open-totp-off" onClick={open("totpOff", () => openTwoFactorDisableDialog(deps))}>
          {msg("acct.totpDisable")}
        </Button>
        <Button class="open-devices" onClick={open("devices", () => openDevicesDialog(deps))}>
          {msg("acct.devices")}
        </Button>
        <Button class="open-usage" onClick={open("usage", () => openUsageDialog(deps))}>
          {msg("acct.limits")}
        </Button>
        <Button class="open-delete" variant="danger" onClick={open("delete", () => openDeleteAccountDialog(deps, { totpEnabled }))}>
          {msg("acct.deleteRow")}
        </Button>
      </div>
    </main>
  );
}

async function main() {
  installPageBehaviour();
  const platform = createPagePlatform();
  const services = await startUp({ platform, installPasswordHash: installWorkerPasswordHash });
  const email = new URLSearchParams(location.search).get("email") ?? "";
  render(
    <AppProvider services={services} initialPrefs={services.prefs}>
      <Harness email={email} />
    </AppProvider>,
    document.getElementById("app")!,
  );
  window.manageHarness = { ready: true, events };
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
