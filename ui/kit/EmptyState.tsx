// The block a pane shows when it has nothing to list, and the collapsed
// technical text under an error.
import type { ComponentChildren } from "preact";
import { msg } from "../i18n";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export interface EmptyStateProps {
  icon?: IconName;
  /** 40 px unless said (the welcome panel's lock is 48). */
  iconSize?: number;
  iconClass?: string;
  title: string;
  text?: string;
  /** Buttons, 16 px below the text. */
  children?: ComponentChildren;
}

export function EmptyState({ icon, iconSize = 40, iconClass, title, text, children }: EmptyStateProps) {
  return (
    <div class="empty-state">
      {icon && <Icon name={icon} size={iconSize} class={iconClass ?? "empty-state-icon"} />}
      <p class="empty-state-title">{title}</p>
      {text && <p class="empty-state-text">{text}</p>}
      {children && <div class="empty-state-actions">{children}</div>}
    </div>
  );
}

export interface TechnicalDetailsProps {
  /** The raw message: shown nowhere else. */
  text: string;
}

export function TechnicalDetails({ text }: TechnicalDetailsProps) {
  return (
    <details class="technical-details">
      <summary>{msg("app.dbDetails")}</summary>
      <pre>{text}</pre>
    </details>
  );
}
