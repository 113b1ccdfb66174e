// Every name the page keeps in the host's secret store. Erasing local data
// walks this table, so a name added anywhere else would survive an erase.
export const SECRET_NAMES = {
  dbKey: "iw.dbKey.v1",
  masterKey: "iw.masterKey.v1",
  masterKeyNext: "iw.masterKeyNext.v1",
  security: "iw.security.v1",
  pinFails: "iw.pinFails.v1",
  cloudUrl: "iw.cloudUrl.v1",
  account: "iw.account.v1",
  session: "iw.session.v1",
  dropboxRefresh: "iw.dropboxRefresh.v1",
  pendingRecovery: "iw.pendingRecovery.v1",
  wipePending: "iw.wipePending.v1",
  accountDeleted: "iw.accountDeleted.v1",
  uiPrefs: "iw.uiPrefs.v1",
} as const;

export type SecretKey = keyof typeof SECRET_NAMES;
export type SecretName = (typeof SECRET_NAMES)[SecretKey];

/** The names in table order. */
export const ALL_SECRET_NAMES: readonly SecretName[] = Object.values(SECRET_NAMES);
