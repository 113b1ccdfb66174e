// The notes list and the note editor inside the real app, over the notes the
// store benchmark left: view switch and bump to the first screen, search as
// you type, row click to body painted, and keystroke to paint for keys the
// runner types into the window (real key events, through GTK and WebKit).
// Prints figures; asserts nothing about speed.
import { EditorView } from "@codemirror/view";
import { render } from "preact";
import { useState } from "preact/hooks";
import { AppProvider, type AppServices, useApp } from "../../ui/app";
import { loadPrefs } from "../../ui/app/prefs";
import { NoteEditor } from "../../ui/editor/NoteEditor";
import { NoteListPane } from "../../ui/notelist/NoteListPane";
import type { ViewSelection } from "../../ui/notelist/view";
import { type TermMatcher, queryTerms, termMatcher } from "../../core/store/search";
import { seedGeneratedNotes } from "../../ui/notelist/harness/generatedNotes";
import type { Platform } from "../../ui/platform";
import "../../ui/styles.css";
import { type KeyTrace, startKeyTrace } from "./keyTrace";

/** The secret through which the page asks the runner to type, and the runner sees it. */
export const TYPING_SECRET = "iw.benchTyping.v1";
/** What the runner types each time: 200 keys. */
export const TYPED_TEXT = "the quick brown fox jumps over the lazy dog and on ".repeat(4);

/** The writing aids of the open note beyond its counts, which it always has. */
interface Aids {
  /** The search's words marked in the note. */
  matcher: TermMatcher | null;
  typewriter: boolean;
  /** The column of headings beside the text. */
  outline: boolean;
}
const NO_AIDS: Aids = { matcher: null, typewriter: false, outline: false };

interface Controls {
  setView(view: ViewSelection): void;
  setQuery(query: string): void;
  setOpen(id: string | null): void;
  setAids(aids: Aids): void;
  bump(): void;
}

let controls: Controls | null = null;

function Screen() {
  const app = useApp();
  const [view, setView] = useState<ViewSelection>({ kind: "all" });
  const [query, setQuery] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);
  const [aids, setAids] = useState<Aids>(NO_AIDS);
  controls = { setView, setQuery, setOpen: setOpenId, setAids, bump: app.bump };
  return (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ width: "300px", flex: "none" }}>
        <NoteListPane
          view={view}
          query={query}
          onQueryChange={setQuery}
          openId={openId}
          onOpen={(id) => setOpenId(id)}
          onEnterEditor={() => undefined}
          onNew={() => undefined}
          onGone={(id) => id === openId && setOpenId(null)}
        />
      </div>
      <div style={{ flex: 1, minWidth: 0 }}>
        {openId !== null && (
          <NoteEditor
            noteId={openId}
            focusIntent="none"
            preview={false}
            onPreviewChange={() => undefined}
            onGone={() => setOpenId(null)}
            onOpenNote={setOpenId}
            matcher={aids.matcher}
            typewriter={aids.typewriter}
            outlinePanel={aids.outline ? { open: true, onToggle: () => undefined } : null}
          />
        )}
      </div>
    </div>
  );
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
function figures(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const ms = (n: number) => `${n.toFixed(1).padStart(6)} ms`;
  return `p50 ${ms(percentile(sorted, 50))}  p95 ${ms(percentile(sorted, 95))}  max ${ms(sorted.at(-1) ?? NaN)}  (${sorted.length} samples)`;
}

const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));
const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** Resolves just after the frame in which `ready` first holds. */
function painted(ready: () => boolean, what: string, timeoutMs = 30_000): Promise<void> {
  const until = performance.now() + timeoutMs;
  return new Promise<void>((done, fail) => {
    const check = () => {
      if (ready()) setTimeout(done);
      else if (performance.now() > until) fail(new Error(`the screen never showed ${what}`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

const firstTitle = () => document.querySelector("[role=option][aria-posinset='1'] .nl-title")?.textContent ?? null;
const c = () => controls!;

/** Prose of about that many words, in paragraphs of five sentences, a heading before every tenth. */
function words(count: number): string {
  const vocabulary = ["note", "garden", "quiet", "river", "encrypted", "window", "morning", "letter", "paper", "light"];
  const sentences: string[] = [];
  for (let i = 0; i < count; i += 12) sentences.push(Array.from({ length: 12 }, (_, j) => vocabulary[(i + j * 7) % vocabulary.length]).join(" ") + ".");
  const paragraphs: string[] = [];
  for (let i = 0; i < sentences.length; i += 5) {
    if (i % 50 === 25) paragraphs.push(`## Part ${Math.floor(i / 50) + 1}`);
    paragraphs.push(sentences.slice(i, i + 5).join(" "));
  }
  return paragraphs.join("\n\n");
}

/**
 * Generated notes written by one statement (the list harness's generator):
 * 2 KB bodies of mixed Latin and Cyrillic words, one note a second apart.
 * For a run of this part alone, which has no store benchmark before it.
 */
export async function seedNotes(platform: Platform, count: number): Promise<void> {
  await seedGeneratedNotes(platform.driver, count);
}

/** Which aids the typing is timed with, one pass of each a note size (the runner's IW_APP_BENCH_AIDS). */
export const AID_PASSES = ["none", "marks", "outline", "typewriter", "all"] as const;
export type AidPass = (typeof AID_PASSES)[number];
const DEFAULT_PASSES: readonly AidPass[] = ["none", "all"];

function aidsOf(pass: AidPass): Aids {
  const matcher = termMatcher(queryTerms("garden quiet"));
  if (pass === "marks") return { ...NO_AIDS, matcher };
  if (pass === "outline") return { ...NO_AIDS, outline: true };
  if (pass === "typewriter") return { ...NO_AIDS, typewriter: true };
  if (pass === "all") return { matcher, typewriter: true, outline: true };
  return NO_AIDS;
}

const PASS_NAMES: Record<AidPass, string> = {
  none: "",
  marks: ", search marks",
  outline: ", outline",
  typewriter: ", typewriter",
  all: ", marks, outline and typewriter",
};

export interface UiBenchOptions {
  typingOnly?: boolean;
  /** All but the typing. */
  listOnly?: boolean;
  /** The passes of typing; the bare note and every aid at once unless given. */
  passes?: readonly AidPass[];
  /** Prints what the slow keys met (the runner's IW_APP_BENCH_TRACE). */
  trace?: boolean;
}

export async function runUiBench(services: AppServices, platform: Platform, options: UiBenchOptions = {}): Promise<string> {
  const host = document.createElement("div");
  document.body.prepend(host);
  const prefs = await loadPrefs(platform.secrets);
  render(
    <AppProvider services={services} initialPrefs={{ ...prefs, language: "en", sort: { field: "updated", reverse: false } }}>
      <Screen />
    </AppProvider>,
    host,
  );
  const { repo } = services;
  const notes = (await repo.counts()).total;
  await painted(() => firstTitle() !== null, "the first rows", 120_000);
  const lines: string[] = [];
  const line = (what: string, samples: number[]) => lines.push(`app: ${String(notes).padStart(6)} notes  ${what.padEnd(38)} ${figures(samples)}`);

  if (!options.typingOnly) await listFigures(repo, line);
  if (!options.listOnly) {
    const trace = options.trace ? startKeyTrace(repo, platform) : null;
    await typingFigures(repo, platform, line, options.passes?.length ? options.passes : DEFAULT_PASSES, trace, lines);
  }
  await platform.secrets.set(TYPING_SECRET, "done");
  render(null, host);
  return lines.join("\n");
}

type Line = (what: string, samples: number[]) => void;

async function listFigures(repo: AppServices["repo"], line: Line): Promise<void> {
  const top = firstTitle()!;
  const switches: number[] = [];
  for (let i = 0; i < 30; i++) {
    c().setView({ kind: "trash" });
    await painted(() => document.querySelector(".nl-empty, [role=list]") !== null && firstTitle() === null, "the trash");
    const t0 = performance.now();
    c().setView({ kind: "all" });
    await painted(() => firstTitle() === top, "all notes again");
    switches.push(performance.now() - t0);
  }
  line("view switch to first screen", switches);

  const bumps: number[] = [];
  for (let i = 0; i < 30; i++) {
    await painted(() => document.querySelector("[role=option][aria-posinset='1']") !== null, "the first row");
    const id = document.querySelector<HTMLElement>("[role=option][aria-posinset='1']")!.dataset.id!;
    const title = `edited ${i}`;
    await repo.updateNote(id, { title });
    const t0 = performance.now();
    c().bump();
    await painted(() => firstTitle() === title, "the edited title");
    bumps.push(performance.now() - t0);
  }
  line("bump after an edit to repaint", bumps);

  const searches: number[] = [];
  // Words of a stored note, cut to prefixes as typed mid-word, so that every query has hits
  // whichever benchmark wrote the notes.
  const sample = (await repo.get(document.querySelector<HTMLElement>("[role=option][aria-posinset='1']")!.dataset.id!)) as { body: string };
  const vocabulary = [...new Set(sample.body.match(/\p{L}{5,}/gu) ?? [])].slice(0, 7);
  const queries = vocabulary.map((word, i) => word.slice(0, 3 + (i % 3)));
  queries.push(`${vocabulary[0]!.slice(0, 4)} ${vocabulary[1]!.slice(0, 3)}`);
  for (const query of queries) {
    const t0 = performance.now();
    c().setQuery(query);
    await painted(() => document.querySelector("[role=option] mark") !== null, `hits for ${query}`);
    searches.push(performance.now() - t0);
    c().setQuery("");
    await painted(() => document.querySelector("[role=option] mark") === null && firstTitle() !== null, "the list after a search");
  }
  line("search, last key to hits painted", searches);

  const opens: number[] = [];
  const scroller = document.querySelector<HTMLElement>(".nl-scroll")!;
  for (let i = 0; i < 40; i++) {
    scroller.scrollTop = Math.floor((((i * 7919) % 997) / 997) * (scroller.scrollHeight - scroller.clientHeight));
    const open = document.querySelector<HTMLElement>("[role=option][aria-selected=true]")?.dataset.id;
    let row: HTMLElement | undefined;
    for (let tries = 0; tries < 600 && !row; tries++) {
      await frame();
      const box = scroller.getBoundingClientRect();
      row = [...document.querySelectorAll<HTMLElement>("[role=option]")].find((r) => {
        const at = r.getBoundingClientRect();
        return at.top >= box.top && at.bottom <= box.bottom && r.dataset.id !== open && !!r.querySelector(".nl-title")?.textContent;
      });
    }
    // Rows still waiting for their summaries after ten seconds: this place is left out.
    if (!row) continue;
    const note = (await repo.get(row.dataset.id!)) as { body: string };
    const firstLine = note.body.split("\n")[0]!;
    const t0 = performance.now();
    row.click();
    await painted(() => document.querySelector(".cm-content .cm-line")?.textContent === firstLine, "an opened note");
    opens.push(performance.now() - t0);
  }
  line("open a note, row click to body painted", opens);
}

async function typingFigures(
  repo: AppServices["repo"],
  platform: Platform,
  line: Line,
  passes: readonly AidPass[],
  trace: KeyTrace | null,
  lines: string[],
): Promise<void> {
  // Typing: the runner types real keys into the window while the page times each one.
  // Timed from the listener: the key event's own timeStamp is not on the
  // page clock in WebKitGTK (it is the display server's). Its offset from the
  // page clock is constant while keys are handled as they come, so how far
  // it grows past its smallest value is how long a key waited before the page
  // saw it; the last figure of each pass adds that wait.
  const latencies: number[] = [];
  const offsets: number[] = [];
  const starts: number[] = [];
  document.addEventListener(
    "keydown",
    (event) => {
      const start = performance.now();
      const index = offsets.push(start - event.timeStamp) - 1;
      starts.push(start);
      requestAnimationFrame(() => {
        const frame = performance.now();
        setTimeout(() => {
          const end = performance.now();
          latencies[index] = end - start;
          trace?.key(start, frame, end);
        });
      });
    },
    true,
  );
  // The runner's click gives the window the keyboard; it must not move the cursor.
  document.addEventListener("pointerdown", (event) => event.preventDefault(), true);
  document.addEventListener("mousedown", (event) => event.preventDefault(), true);
  let round = 0;
  const typeRound = async (name: string) => {
    await sleep(300);
    latencies.length = 0;
    offsets.length = 0;
    starts.length = 0;
    trace?.report();
    round++;
    await platform.secrets.set(TYPING_SECRET, `type:${round}`);
    const until = performance.now() + 120_000;
    while (latencies.filter((n) => n !== undefined).length < TYPED_TEXT.length && performance.now() < until) await sleep(100);
    await sleep(500);
    const least = Math.min(...offsets);
    const waits = offsets.map((offset) => offset - least);
    line(`keystroke to paint, ${name}`, latencies.filter((n) => n !== undefined));
    line("  waited before the page saw the key", waits);
    line("  key to paint with that wait", latencies.flatMap((n, i) => (n === undefined ? [] : [n + waits[i]!])));
    line("  from one key to the next", starts.slice(1).map((at, i) => at - starts[i]!));
    if (trace) lines.push(...trace.report());
  };
  // The counts run in every pass; the search's marks have words on every
  // line, the outline a heading every ten paragraphs.
  const sizes: [string, string][] = [
    ["2 KB note", words(340)],
    ["100,000-word note", words(100_000)],
  ];
  for (const pass of passes) {
    for (const [size, body] of sizes) {
      const name = size + PASS_NAMES[pass];
      const aids = aidsOf(pass);
      c().setAids(aids);
      const note = await repo.createNote({ title: name, body });
      c().setOpen(note.id);
      const firstLine = body.split("\n")[0]!;
      await painted(() => document.querySelector(".cm-content .cm-line")?.textContent === firstLine, `the ${name}`);
      if (aids.matcher) await painted(() => document.querySelector(".cm-search-match") !== null, `the marks in the ${name}`);
      if (aids.outline) await painted(() => document.querySelector(".ed-outline-item") !== null, `the outline of the ${name}`);
      const view = EditorView.findFromDOM(document.querySelector<HTMLElement>(".cm-editor")!)!;
      view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true });
      view.focus();
      await typeRound(name);
    }
  }
  // The same keys into a bare text area without spell checking: what WebKit's
  // own frames cost on this display, without the editor.
  c().setOpen(null);
  c().setAids(NO_AIDS);
  const area = document.createElement("textarea");
  area.spellcheck = false;
  area.style.cssText = "position:fixed;left:320px;top:0;width:900px;height:300px;z-index:10";
  document.body.append(area);
  area.focus();
  await typeRound("plain text area");
  area.remove();
}
