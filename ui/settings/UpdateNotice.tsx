// The update notice: checks when the main window opens and every three
// hours while the switch is on, and offers a newer version until it is
// downloaded or put off.
import { useEffect, useRef, useState } from "preact/hooks";
import { useApp } from "../app";
import { shellMsg, useLanguage } from "../i18n";
import { Button } from "../kit";
import { APP_VERSION } from "./build";
import { CHECK_EVERY_MS, type UpdateOffer, checkedPage, runUpdateCheck } from "./update";
import "./settings.css";

export interface UpdateNoticeProps {
  now?: () => number;
}

export function UpdateNotice({ now = Date.now }: UpdateNoticeProps) {
  useLanguage();
  const app = useApp();
  const { prefs, services, toast } = app;
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  // The check reads and writes the latest record, not the one of its start.
  const latest = useRef(app);
  latest.current = app;

  useEffect(() => {
    if (!prefs.checkUpdates) return;
    let live = true;
    const check = () =>
      void runUpdateCheck({
        now,
        prefs: () => latest.current.prefs,
        setPrefs: (next) => latest.current.setPrefs(next),
        checkLatest: () => services.platform.checkLatest(),
        running: APP_VERSION,
      }).then((found) => {
        if (live && found) setOffer(found);
      });
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [prefs.checkUpdates, services.platform]);

  if (!offer || !prefs.checkUpdates || prefs.updateDismissed === offer.version) return null;

  const download = async () => {
    const page = checkedPage(offer.page);
    try {
      if (page === null) throw new Error("the download page is not on the product website");
      await services.platform.openExternal(page);
    } catch (failure) {
      console.error("open_external failed:", failure);
      toast(offer.page, { error: true });
    }
  };

  return (
    <div class="update-banner" role="status">
      <span class="update-banner-text">{shellMsg("update.available", { version: offer.version })}</span>
      <span class="update-banner-buttons">
        <Button variant="primary" size="small" onClick={() => void download()}>
          {shellMsg("update.download")}
        </Button>
        <Button
          size="small"
          onClick={() => latest.current.setPrefs({ ...latest.current.prefs, updateDismissed: offer.version })}
        >
          {shellMsg("update.later")}
        </Button>
      </span>
    </div>
  );
}
