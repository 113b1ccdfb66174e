// The application context: the services every screen works through, the
// change counter that makes every query run again, the interface
// preferences, and the notices. Screens are views over it.
import { type ComponentChildren, createContext } from "preact";
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { conflictSuffixFor } from "../../core/sync/merge";
import { currentLanguage, followLanguage, resolveLanguage, setLanguage, shellMsg } from "../i18n";
import { type NoticeAction, NoticeQueue } from "../kit/noticeQueue";
import { Notices } from "../kit/Notices";
import type { HistorySource } from "../history/history";
import type { Services } from "../startup/startup";
import { type UiPrefs, savePrefs } from "./prefs";
import { applyTheme } from "./theme";

/** What the interface needs of the sync scheduler. */
export interface SyncLink {
  localChanged(): void;
  setForeground(foreground: boolean): void;
  /** Downloads an attachment's blob that is not on this device yet. */
  ensureBlob?(blobId: string): Promise<void>;
}

/** Filled in by the context: how sync tells the interface about its runs. */
export interface AppHooks {
  onApplied: () => void;
  onConflict: () => void;
}

export interface AppServices extends Services {
  sync?: SyncLink;
  /** Asked each time the version history opens: the account's remote history, if any. */
  history?: () => HistorySource;
}

export interface ToastOptions {
  action?: NoticeAction;
  error?: boolean;
}

export interface AppContextValue {
  services: AppServices;
  /** Rises by one with every change; queries run again when it does. */
  version: number;
  /** Says that local data changed. */
  bump(): void;
  prefs: UiPrefs;
  /** Replaces the preferences at once and writes them. */
  setPrefs(next: UiPrefs): void;
  /** Shows a notice; returns its id. */
  toast(text: string, options?: ToastOptions): number;
  dismissNotice(id: number): void;
  notices: NoticeQueue;
}

const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp outside the application context");
  return value;
}

export interface AppProviderProps {
  services: AppServices;
  initialPrefs: UiPrefs;
  /** A queue of its own (tests drive its clock). */
  notices?: NoticeQueue;
  children?: ComponentChildren;
}

export function AppProvider({ services, initialPrefs, notices: givenQueue, children }: AppProviderProps) {
  const [version, setVersion] = useState(0);
  const [prefs, setPrefsState] = useState(() => {
    // Before the first screen is drawn, so it never shows in the wrong language.
    setLanguage(resolveLanguage(initialPrefs.language, services.info.lang));
    return initialPrefs;
  });
  const [notices] = useState(() => givenQueue ?? new NoticeQueue());
  const servicesRef = useRef(services);
  servicesRef.current = services;

  const value = useMemo<AppContextValue>(() => {
    const toast = (text: string, options: ToastOptions = {}) =>
      notices.show({ text, action: options.action, error: options.error });
    return {
      services,
      version,
      prefs,
      notices,
      toast,
      dismissNotice: (id) => notices.dismiss(id),
      bump: () => {
        setVersion((v) => v + 1);
        servicesRef.current.sync?.localChanged();
      },
      setPrefs: (next) => {
        setPrefsState(next);
        void savePrefs(servicesRef.current.platform.secrets, next);
      },
    };
  }, [services, version, prefs, notices]);

  // Sync reports through the hooks: data it applied, and conflict copies it made.
  useEffect(() => {
    const hooks = services.hooks;
    if (!hooks) return;
    hooks.onApplied = () => setVersion((v) => v + 1);
    hooks.onConflict = () => {
      const mark = conflictSuffixFor(currentLanguage()).trim();
      notices.show({ text: shellMsg("conflict.toast", { mark }) });
    };
    return () => {
      hooks.onApplied = () => undefined;
      hooks.onConflict = () => undefined;
    };
  }, [services, notices]);

  useLayoutEffect(() => applyTheme(prefs.theme), [prefs.theme]);

  useLayoutEffect(() => {
    setLanguage(resolveLanguage(prefs.language, services.info.lang));
  }, [prefs.language, services.info.lang]);

  useEffect(() => followLanguage({ host: services.platform }), [services.platform]);

  // In the foreground while the page is visible; in the background once the shell is gone.
  useEffect(() => {
    const sync = services.sync;
    if (!sync) return;
    const report = () => sync.setForeground(document.visibilityState !== "hidden");
    report();
    document.addEventListener("visibilitychange", report);
    window.addEventListener("focus", report);
    return () => {
      document.removeEventListener("visibilitychange", report);
      window.removeEventListener("focus", report);
      sync.setForeground(false);
    };
  }, [services.sync]);

  return (
    <AppContext.Provider value={value}>
      {children}
      <Notices queue={notices} />
    </AppContext.Provider>
  );
}
