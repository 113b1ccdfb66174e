// The dialogs that manage a signed-in cloud account: password, two-factor
// authentication, devices, limits and usage, deletion. Each opens above
// whatever is open and settles once it has closed.
export { ChangePasswordDialog, openChangePasswordDialog } from "./ChangePasswordDialog";
export { type DeleteAccountOptions, DeleteAccountDialog, openDeleteAccountDialog } from "./DeleteAccountDialog";
export { type DescribeOptions, apiCode, describeError } from "./describeError";
export { DeviceList, type DeviceListProps, DevicesDialog, openDevicesDialog } from "./DevicesDialog";
export { MIN_PASSWORD_LENGTH, type PasswordRating, type PasswordVerdict, passwordVerdict, ratePassword } from "./password";
export { QrCode } from "./QrCode";
export { SecretBox } from "./SecretBox";
export { groupSecret, normalizeSecret, otpauthUri } from "./totp";
export {
  TwoFactorDisableDialog,
  TwoFactorSetupDialog,
  openTwoFactorDisableDialog,
  openTwoFactorSetupDialog,
} from "./TwoFactorDialogs";
export type { ManageDeps, ManageOutcome, SignedOutReason } from "./types";
export { ATTACHMENT_LIMIT_BYTES, lastSeenDate, resetDate, usageLines } from "./usage";
export { UsageDialog, UsageLines, openUsageDialog } from "./UsageDialog";
