// Limits and usage of the account: traffic this month, devices, attachment
// storage, how long the server keeps version history.
import type { AccountDetails } from "../../../core/sync/authClient";
import { Button, Dialog } from "../../kit";
import { msg, useLanguage } from "../../i18n";
import { LoadFailed, Loading } from "./LoadState";
import { type Finish, mountDialog } from "./mount";
import type { ManageDeps } from "./types";
import { usageLines } from "./usage";
import { useLoad } from "./useLoad";
import "./manage.css";

export function UsageLines({ details }: { details: AccountDetails }) {
  useLanguage();
  return (
    <ul class="usage-lines">
      {usageLines(details).map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}

export function UsageDialog({ deps, finish }: { deps: ManageDeps; finish: Finish }) {
  useLanguage();
  const account = useLoad(() => deps.client.getAccount());
  return (
    <Dialog
      title={msg("acct.limits")}
      onClose={() => finish(false)}
      footer={
        <Button variant="primary" onClick={() => finish(false)}>
          {msg("common.done")}
        </Button>
      }
    >
      {account.data ? (
        <UsageLines details={account.data} />
      ) : account.error !== undefined ? (
        <LoadFailed error={account.error} loading={account.loading} onRetry={account.reload} />
      ) : (
        <Loading />
      )}
    </Dialog>
  );
}

export function openUsageDialog(deps: ManageDeps): Promise<boolean> {
  return mountDialog((finish) => <UsageDialog deps={deps} finish={finish} />);
}
