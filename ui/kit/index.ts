// The building blocks every screen is made of.
//
// - Dialogs: render <Dialog> (or a ready-made one) while it should be open;
//   closing is the parent dropping it. It stacks over open dialogs, makes the
//   rest of the window inert, holds Tab and Escape, and on closing hands the
//   focus back to what had it.
// - Context menus: useContextMenu() in the component that owns the rows,
//   `openAtPointer` from onContextMenu, `openFromKey` from onKeyDown (Shift+F10,
//   the Menu key), `openAt` for a button; render its `view`.
// - Anything else that must hold the keyboard above the page: pushLayer(),
//   with a root that is a direct child of the body.
// - Notices: the application context's toast(); see ui/app.
export { Button, type ButtonProps, type ButtonVariant } from "./Button";
export { ContextMenu, type ContextMenuProps, type MenuAction, type MenuItem } from "./ContextMenu";
export { Dialog, type DialogProps } from "./Dialog";
export {
  ConfirmDialog,
  type ConfirmDialogProps,
  FormDialog,
  type FormDialogProps,
  FormError,
  type FormField,
  PromptDialog,
  type PromptDialogProps,
  failureMessage,
} from "./dialogs";
export { useBusy, workingLabel } from "./useBusy";
export { EmptyState, type EmptyStateProps, TechnicalDetails } from "./EmptyState";
export {
  Checkbox,
  InlineAlert,
  SearchField,
  type Segment,
  SegmentedControl,
  Select,
  type SelectOption,
  TextField,
} from "./fields";
export { Icon, type IconProps } from "./Icon";
export { IconButton, type IconButtonProps, tooltipText } from "./IconButton";
export { ICON_NAMES, ICONS, type IconName } from "./icons";
export { openLayers, pushLayer, topLayerRoot } from "./layers";
export { isContextMenuKey, placeMenu } from "./menuPlacement";
export { type Notice, type NoticeAction, type NoticeInput, NoticeQueue, noticeDuration } from "./noticeQueue";
export { Notices } from "./Notices";
export { installPageBehaviour } from "./pageBehaviour";
export { Spinner } from "./Spinner";
export { type ContextMenuControl, useContextMenu } from "./useContextMenu";
