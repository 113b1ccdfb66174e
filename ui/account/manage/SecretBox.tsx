// The two-factor secret for typing it in by hand: grouped, in monospace,
// with a button that copies it whole.
import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../../kit";
import { shellMsg, useLanguage } from "../../i18n";
import { copyText, copyWithoutBlanks } from "./copy";
import { groupSecret, normalizeSecret } from "./totp";
import "./manage.css";

const COPIED_MS = 2000;

export function SecretBox({ secret }: { secret: string }) {
  useLanguage();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await copyText(normalizeSecret(secret));
    } catch (failure) {
      console.error(failure);
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div class="totp-secret">
      <span class="totp-secret-label">{shellMsg("acct.totpSecret")}</span>
      <code class="totp-secret-value" onCopy={copyWithoutBlanks}>
        {groupSecret(secret)}
      </code>
      <Button size="small" icon={copied ? "check" : undefined} onClick={() => void copy()}>
        {copied ? shellMsg("rk.copied") : shellMsg("rk.copy")}
      </Button>
    </div>
  );
}
