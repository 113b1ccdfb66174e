// What a dialog shows while its data loads, or when loading failed.
import { Button, Spinner } from "../../kit";
import { msg, shellMsg } from "../../i18n";
import { describeError } from "./describeError";
import "./manage.css";

export function Loading() {
  return (
    <p class="manage-loading" role="status">
      <Spinner size={14} />
      <span>{msg("acct.loading")}</span>
    </p>
  );
}

export function LoadFailed({ error, loading, onRetry }: { error: unknown; loading: boolean; onRetry: () => void }) {
  return (
    <div class="manage-failed" role="alert">
      <p class="manage-failed-text">{shellMsg("acct.loadFailed", { message: describeError(error) })}</p>
      <Button size="small" busy={loading} disabled={loading} onClick={onRetry}>
        {shellMsg("f.retry")}
      </Button>
    </div>
  );
}
