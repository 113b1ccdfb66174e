// The account state and the sync status as screens read them: both follow
// their sources, so a sign-in anywhere redraws every view of it.
import { useEffect, useState } from "preact/hooks";
import type { AccountManager } from "../../core/account/manager";
import type { AccountMeta } from "../../core/account/meta";

export function useAccountState(account: AccountManager): AccountMeta {
  const [state, setState] = useState(account.state);
  // A notice dismissed keeps the same state; a new object still redraws.
  const [, setTick] = useState(0);
  useEffect(() => {
    setState(account.state);
    return account.subscribe((next) => {
      setState(next);
      setTick((t) => t + 1);
    });
  }, [account]);
  return state;
}
