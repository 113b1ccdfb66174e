// Text to the clipboard, by the asynchronous clipboard where the webview
// grants it and by a copy command on a hidden field where it does not.

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // fall through to the copy command
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  const focused = document.activeElement as HTMLElement | null;
  document.body.appendChild(field);
  field.select();
  try {
    document.execCommand("copy");
  } finally {
    field.remove();
    focused?.focus();
  }
}

/** A selection of grouped text, copied without the blanks between groups. */
export function copyWithoutBlanks(event: ClipboardEvent): void {
  const selected = document.getSelection()?.toString() ?? "";
  if (!event.clipboardData || selected === "") return;
  event.clipboardData.setData("text/plain", selected.replace(/\s+/g, ""));
  event.preventDefault();
}
