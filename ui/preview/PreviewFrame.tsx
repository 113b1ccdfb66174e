// The rendered note in a frame of its own that runs no script and loads
// nothing from outside. The frame is as tall as its document, so the region
// around it scrolls; transparent buttons laid over its links, attachments
// and checkboxes take the clicks and keys.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useLanguage } from "../i18n";
import { FRAME_SANDBOX, frameDocument, readStyling } from "./frameDocument";
import { type HitTarget, type PreviewAction, findHitTargets, sameTargets } from "./hitTargets";
import "./preview.css";

export interface PreviewFrameProps {
  html: string;
  /** The accessible name of the frame, and of buttons that have no URL to show. */
  label: string;
  onAction: (action: PreviewAction) => void;
}

/** The root's theme, followed as it changes (the system's scheme included). */
function useRootTheme(): string {
  const root = document.documentElement;
  const [theme, setTheme] = useState(() => root.dataset.theme ?? "");
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(root.dataset.theme ?? ""));
    observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    setTheme(root.dataset.theme ?? "");
    return () => observer.disconnect();
  }, []);
  return theme;
}

export function PreviewFrame({ html, label, onAction }: PreviewFrameProps) {
  const lang = useLanguage();
  const theme = useRootTheme();
  const frame = useRef<HTMLIFrameElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  const [targets, setTargets] = useState<HitTarget[]>([]);
  const latest = useRef(onAction);
  latest.current = onAction;

  // Rebuilt for a new fragment, theme or language; the styling is read as it is then.
  const srcDoc = useMemo(() => frameDocument(html, readStyling(), lang), [html, theme, lang]);

  const measure = () => {
    const doc = frame.current?.contentDocument;
    if (!doc?.documentElement || !doc.body) return;
    const next = Math.ceil(doc.documentElement.getBoundingClientRect().height);
    setHeight((shown) => (Math.abs(shown - next) > 0.5 ? next : shown));
    const found = findHitTargets(doc);
    setTargets((shown) => (sameTargets(shown, found) ? shown : found));
  };

  const onLoad = () => {
    const doc = frame.current?.contentDocument;
    if (!doc) return;
    // The buttons above are the way in by keyboard; the frame's own elements stay out of the tab order.
    for (const element of doc.querySelectorAll<HTMLElement>("a, input")) element.tabIndex = -1;
    measure();
    void doc.fonts?.ready.then(measure);
    for (const image of doc.images) image.decode().then(measure, measure);
  };

  useEffect(() => {
    const region = box.current;
    if (!region) return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(region);
    return () => observer.disconnect();
  }, []);

  useEffect(() => measure(), [srcDoc]);

  return (
    <div class="pv-box" ref={box}>
      <iframe
        ref={frame}
        class="pv-frame"
        title={label}
        tabIndex={-1}
        sandbox={FRAME_SANDBOX}
        srcDoc={srcDoc}
        style={{ height: `${height}px` }}
        onLoad={onLoad}
      />
      {targets.map((target, i) => {
        const url = target.action.kind === "url" ? target.action.url : undefined;
        return (
          <button
            key={i}
            type="button"
            class={target.action.kind === "task" ? "pv-hit pv-hit-task" : "pv-hit"}
            style={{ left: `${target.left}px`, top: `${target.top}px`, width: `${target.width}px`, height: `${target.height}px` }}
            title={url}
            aria-label={url ?? label}
            onClick={() => latest.current(target.action)}
          />
        );
      })}
    </div>
  );
}
