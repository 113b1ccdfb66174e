// The account's devices, each with a button that takes its access away.
// Disconnecting this very device ends its sync at once.
import { useState } from "preact/hooks";
import type { DeviceRecord } from "../../../core/sync/authClient";
import { Button, ConfirmDialog, Dialog } from "../../kit";
import { msg, shellMsg, useLanguage } from "../../i18n";
import { apiCode, describeError } from "./describeError";
import { LoadFailed, Loading } from "./LoadState";
import { type Finish, mountDialog, tell } from "./mount";
import type { ManageDeps } from "./types";
import { lastSeenDate } from "./usage";
import { useLoad } from "./useLoad";
import "./manage.css";

export interface DeviceListProps {
  deps: ManageDeps;
  devices: readonly DeviceRecord[];
  /** After a device lost its access; `current` when it was this one. */
  onRevoked: (device: DeviceRecord) => void;
  /** The list is out of date: the server no longer knows a device it showed. */
  onStale?: () => void;
}

export function DeviceList({ deps, devices, onRevoked, onStale }: DeviceListProps) {
  useLanguage();
  const [asking, setAsking] = useState<DeviceRecord | null>(null);

  const revoke = async (device: DeviceRecord) => {
    try {
      await deps.client.revokeDevice(device.id);
    } catch (failure) {
      deps.ctx.toast(`${msg("acct.revokeFailed")}: ${describeError(failure)}`, { error: true });
      if (apiCode(failure) === "device_not_found") onStale?.();
      return;
    }
    if (device.current) await tell(() => deps.onSignedOut("revoked"));
    onRevoked(device);
  };

  if (devices.length === 0) return <p class="manage-empty">{shellMsg("acct.devicesEmpty")}</p>;
  return (
    <>
      <ul class="device-list">
        {devices.map((device) => (
          <li key={device.id} class="device-row">
            <div class="device-text">
              <span class="device-name">
                {device.current ? msg("acct.thisDevice", { name: device.name }) : device.name}
              </span>
              <span class="device-sub">
                {msg("acct.deviceSub", { platform: device.platform, date: lastSeenDate(device.lastSeenAt) })}
              </span>
            </div>
            <Button size="small" onClick={() => setAsking(device)}>
              {msg("acct.revoke")}
            </Button>
          </li>
        ))}
      </ul>
      {asking && (
        <ConfirmDialog
          title={asking.current ? msg("acct.revokeThis") : msg("acct.revokeQ")}
          text={msg("acct.revokeBody", { name: asking.name })}
          confirmLabel={msg("acct.revoke")}
          danger
          onConfirm={() => revoke(asking)}
          onClose={() => setAsking(null)}
        />
      )}
    </>
  );
}

export function DevicesDialog({ deps, finish }: { deps: ManageDeps; finish: Finish }) {
  useLanguage();
  const devices = useLoad(() => deps.client.listDevices());
  const [changed, setChanged] = useState(false);
  const close = () => finish(changed);
  return (
    <Dialog
      title={msg("acct.devices")}
      onClose={close}
      footer={
        <Button variant="primary" onClick={close}>
          {msg("common.done")}
        </Button>
      }
    >
      {devices.data ? (
        <DeviceList
          deps={deps}
          devices={devices.data}
          onRevoked={(device) => {
            // This device's session is over: there is nothing left to list.
            if (device.current) finish(true);
            else {
              setChanged(true);
              devices.reload();
            }
          }}
          onStale={devices.reload}
        />
      ) : devices.error !== undefined ? (
        <LoadFailed error={devices.error} loading={devices.loading} onRetry={devices.reload} />
      ) : (
        <Loading />
      )}
    </Dialog>
  );
}

export function openDevicesDialog(deps: ManageDeps): Promise<boolean> {
  return mountDialog((finish) => <DevicesDialog deps={deps} finish={finish} />);
}
