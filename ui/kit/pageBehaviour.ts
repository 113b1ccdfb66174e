// What the browser would do by itself and a desktop window does not: its own
// context menu, dragging images and links out of the chrome, dropping a file
// onto the page to open it.

function inEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [contenteditable]:not([contenteditable="false"]), [draggable="true"]') !== null;
}

export function installPageBehaviour(target: Window = window): () => void {
  const noMenu = (event: Event) => event.preventDefault();
  const noDrag = (event: DragEvent) => {
    if (!inEditable(event.target)) event.preventDefault();
  };
  // Runs after the editor's own handlers, which take the drops they want.
  const noDrop = (event: DragEvent) => {
    if (event.defaultPrevented || inEditable(event.target)) return;
    event.preventDefault();
    if (event.dataTransfer && event.type === "dragover") event.dataTransfer.dropEffect = "none";
  };
  target.addEventListener("contextmenu", noMenu, true);
  target.addEventListener("dragstart", noDrag, true);
  target.addEventListener("dragover", noDrop);
  target.addEventListener("drop", noDrop);
  return () => {
    target.removeEventListener("contextmenu", noMenu, true);
    target.removeEventListener("dragstart", noDrag, true);
    target.removeEventListener("dragover", noDrop);
    target.removeEventListener("drop", noDrop);
  };
}
