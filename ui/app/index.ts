// The application context and what goes with it.
export {
  type AppContextValue,
  type AppHooks,
  AppProvider,
  type AppProviderProps,
  type AppServices,
  type SyncLink,
  type ToastOptions,
  useApp,
} from "./context";
export {
  DEFAULT_PREFS,
  PREFS_SECRET,
  type SortField,
  type SortPreference,
  type ThemeSetting,
  type UiPrefs,
  loadPrefs,
  readPrefs,
  readSort,
  savePrefs,
} from "./prefs";
export { type QueryState, QueryRunner } from "./query";
export { type Theme, applyTheme, resolveTheme } from "./theme";
export { useQuery } from "./useQuery";
