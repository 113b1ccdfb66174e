// Opens a dialog from anywhere: it renders in a tree of its own (the dialog
// itself lives in a layer on the body, above whatever is open) and the
// returned promise settles once it has closed.
import { type VNode, render } from "preact";

export type Finish = (changed: boolean) => void;

export function mountDialog(build: (finish: Finish) => VNode): Promise<boolean> {
  return new Promise((resolve) => {
    const container = document.createElement("div");
    let finished = false;
    const finish: Finish = (changed) => {
      if (finished) return;
      finished = true;
      // After the handler that closed it has run to its end.
      queueMicrotask(() => {
        render(null, container);
        resolve(changed);
      });
    };
    render(build(finish), container);
  });
}

/** Runs a callback of the opener; its failure must not undo what the dialog did. */
export async function tell(callback: (() => unknown) | undefined): Promise<void> {
  if (!callback) return;
  try {
    await callback();
  } catch (failure) {
    console.error(failure);
  }
}
