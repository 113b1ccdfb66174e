// Every building block in its states, on one page, for the browser tests:
// the screenshots look at it, and the behaviour tests drive its dialogs,
// menus and notices. Not part of the application's page.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { useApp } from "../app/context";
import { useQuery } from "../app/useQuery";
import type { ThemeSetting } from "../app/prefs";
import { type LanguageSetting, msg, shellMsg, useLanguage } from "../i18n";
import {
  Button,
  Checkbox,
  ConfirmDialog,
  Dialog,
  EmptyState,
  FormDialog,
  FormError,
  ICON_NAMES,
  Icon,
  IconButton,
  InlineAlert,
  type MenuItem,
  PromptDialog,
  SearchField,
  SegmentedControl,
  Select,
  Spinner,
  TechnicalDetails,
  TextField,
  useContextMenu,
} from "../kit";

type Open =
  | { kind: "settings" }
  | { kind: "restore" }
  | { kind: "rename"; id: string; title: string }
  | { kind: "trash"; id: string; title: string }
  | { kind: "pin" }
  | { kind: "signin" }
  | null;

export function Gallery() {
  const lang = useLanguage();
  const app = useApp();
  const [open, setOpen] = useState<Open>(null);
  const close = () => setOpen(null);

  return (
    <main class="gallery" lang={lang}>
      <h1 class="visually-hidden">Gallery</h1>
      <div class="gallery-grid">
        <IconsSection />
        <ButtonsSection />
        <FieldsSection />
        <ChoicesSection />
        <LayersSection onOpen={setOpen} />
        <RowsSection onOpen={setOpen} />
        <EmptySection />
      </div>

      {open?.kind === "settings" && <SettingsDemo onClose={close} />}
      {open?.kind === "restore" && (
        <ConfirmDialog
          title={msg("hist.restoreQ")}
          text={msg("hist.restoreBody")}
          confirmLabel={msg("common.restore")}
          onConfirm={() => void app.toast(shellMsg("hist.restored"))}
          onClose={close}
        />
      )}
      {open?.kind === "rename" && (
        <PromptDialog
          title={shellMsg("nb.rename")}
          label={shellMsg("nb.name")}
          initial={open.title}
          confirmLabel={msg("common.save")}
          onSubmit={async (title) => {
            await app.services.repo.renameNotebook(open.id, title);
            app.bump();
          }}
          onClose={close}
        />
      )}
      {open?.kind === "trash" && (
        <ConfirmDialog
          title={msg("sb.trashConfirmTitle", { title: open.title })}
          text={msg("sb.restoreHint", { what: "" }).trim()}
          confirmLabel={shellMsg("nb.moveToTrash")}
          danger
          onConfirm={async () => {
            const { id, title } = open;
            await app.services.repo.moveToTrash(id);
            app.bump();
            app.toast(msg("sb.trashedToast", { title }), {
              action: {
                label: msg("common.undo"),
                run: () => {
                  void app.services.repo.restore(id).then(() => app.bump());
                },
              },
            });
          }}
          onClose={close}
        />
      )}
      {open?.kind === "pin" && (
        <FormDialog
          title={shellMsg("lock.setTitle")}
          text={shellMsg("lock.setText")}
          fields={[
            { key: "pin", label: shellMsg("lock.pin"), secret: true, numeric: true },
            { key: "again", label: msg("sec.pinRepeat"), secret: true, numeric: true },
          ]}
          confirmLabel={msg("sec.enablePin")}
          onSubmit={async ({ pin, again }) => {
            if (pin !== again) throw new FormError(msg("sec.pinMismatch"));
            close();
            app.toast(msg("sec.pinSet"));
          }}
          onClose={close}
        />
      )}
      {open?.kind === "signin" && (
        <FormDialog
          title={msg("auth.signin")}
          fields={[
            { key: "email", label: msg("auth.email"), autoComplete: "email" },
            { key: "password", label: msg("auth.password"), secret: true, autoComplete: "current-password" },
            { key: "code", label: msg("auth.totp"), numeric: true, monospace: true, optional: true },
          ]}
          confirmLabel={msg("auth.btnSignin")}
          slow
          onSubmit={() =>
            new Promise((_, reject) => setTimeout(() => reject(new FormError(msg("err.wrongPassword"))), 2500))
          }
          onClose={close}
        />
      )}
    </main>
  );
}

function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="gallery-section" aria-label={title}>
      <h2 class="gallery-heading">{title}</h2>
      <div class="gallery-card">{children}</div>
    </section>
  );
}

function IconsSection() {
  return (
    <Section title="Icons">
      <ul class="gallery-icons">
        {ICON_NAMES.map((name) => (
          <li key={name} title={name}>
            <Icon name={name} />
            <Icon name={name} size={16} />
            <span class="gallery-caption">{name}</span>
          </li>
        ))}
      </ul>
      <div class="gallery-line">
        <Icon name="refresh" spin />
        <Spinner />
        <Icon name="lock" size={40} class="gallery-accent" />
        <Icon name="allNotes" size={40} class="gallery-faint" />
      </div>
    </Section>
  );
}

function ButtonsSection() {
  const [pinned, setPinned] = useState(true);
  const [bold, setBold] = useState(false);
  return (
    <Section title="Buttons">
      <div class="gallery-line">
        <Button variant="primary" icon="newNote" shortcut="Ctrl+N">
          {shellMsg("list.newNote")}
        </Button>
        <Button>{msg("common.cancel")}</Button>
        <Button variant="danger">{msg("trash.deleteForever")}</Button>
        <Button variant="flat" icon="restore">
          {msg("common.restore")}
        </Button>
        <Button variant="link">{shellMsg("about.privacy")}</Button>
      </div>
      <div class="gallery-line">
        <Button variant="primary" busy>
          {shellMsg("auth.working")}
        </Button>
        <Button disabled>{msg("common.save")}</Button>
        <Button variant="primary" disabled>
          {msg("auth.btnSignin")}
        </Button>
        <Button size="small">{msg("common.restore")}</Button>
        <Button size="small" variant="flat" class="gallery-danger-text">
          {msg("trash.deleteForever")}
        </Button>
        <span class="gallery-focus-sample">
          <Button>{msg("common.continue")}</Button>
        </span>
      </div>
      <div class="gallery-line">
        <IconButton icon="newNote" label={shellMsg("list.newNote")} shortcut="Ctrl+N" />
        <IconButton icon="sort" label={msg("list.sort")} />
        <IconButton icon="paperclip" label={msg("note.attach")} shortcut="Shift+Ctrl+A" />
        <IconButton icon="pinFill" label={msg("list.pin")} pressed={pinned} onClick={() => setPinned(!pinned)} />
        <IconButton icon="trash" label={shellMsg("list.moveToTrash")} />
        <IconButton icon="refresh" label={shellMsg("sync.now")} spin />
        <IconButton icon="alert" label={shellMsg("acct.syncFailedToast")} danger />
        <IconButton icon="settings" label={msg("sb.settings")} disabled />
        <span class="gallery-sep" />
        <IconButton icon="bold" label={msg("fmt.bold")} size={28} keepFocus pressed={bold} onClick={() => setBold(!bold)} />
        <IconButton icon="italic" label={msg("fmt.italic")} size={28} keepFocus />
        <IconButton icon="link" label={msg("fmt.link")} size={28} keepFocus />
        <IconButton icon="plus" label={msg("sb.newNotebook")} size={24} />
      </div>
    </Section>
  );
}

function FieldsSection() {
  const [email, setEmail] = useState("anna@example.invalid");
  const [empty, setEmpty] = useState("");
  const [secret, setSecret] = useState("correct horse");
  const [key, setKey] = useState("K7QF-2M9X-PLAW");
  const [search, setSearch] = useState("");
  const [filled, setFilled] = useState("plan");
  return (
    <Section title="Fields">
      <div class="gallery-fields">
        <TextField label={msg("auth.email")} value={email} onInput={setEmail} autoComplete="email" />
        <TextField label={shellMsg("nb.name")} value={empty} onInput={setEmpty} placeholder={msg("note.titlePlaceholder")} />
        <TextField
          label={msg("auth.password")}
          value={secret}
          onInput={setSecret}
          secret
          hint={shellMsg("auth.passwordHint")}
        />
        <TextField label={msg("auth.recoveryKey")} value={key} onInput={setKey} monospace invalid />
        <InlineAlert>{msg("err.badRecoveryKey")}</InlineAlert>
        <TextField label={shellMsg("lock.pin")} value="" onInput={() => {}} numeric disabled />
        <SearchField
          label={msg("list.search")}
          clearLabel={shellMsg("list.clearSearch")}
          placeholder={msg("search.placeholder")}
          value={search}
          onInput={setSearch}
        />
        <SearchField
          label={msg("list.search")}
          clearLabel={shellMsg("list.clearSearch")}
          placeholder={msg("search.placeholder")}
          value={filled}
          onInput={setFilled}
        />
      </div>
    </Section>
  );
}

function ChoicesSection() {
  const app = useApp();
  const [mode, setMode] = useState<"edit" | "preview">("edit");
  const [scope, setScope] = useState<"here" | "all">("here");
  const [checks, setChecks] = useState(true);
  const [off, setOff] = useState(false);
  return (
    <Section title="Choices">
      <div class="gallery-fields">
        <ThemeAndLanguage />
        <Select
          ariaLabel={shellMsg("ed.notebook")}
          flat
          value="travel"
          options={[
            { value: "travel", label: "Travel plans" },
            { value: "home", label: "Рецепты и заметки о доме" },
          ]}
          onChange={() => {}}
        />
        <Select
          label={msg("common.notebook")}
          value="travel"
          disabled
          options={[{ value: "travel", label: "Travel plans" }]}
          onChange={() => {}}
        />
        <div class="gallery-line">
          <SegmentedControl
            ariaLabel={msg("common.note")}
            value={mode}
            onChange={setMode}
            segments={[
              { value: "edit", label: msg("note.edit"), icon: "edit" },
              { value: "preview", label: msg("note.preview"), icon: "eye" },
            ]}
          />
          <SegmentedControl
            ariaLabel={shellMsg("list.scopeLabel")}
            value={scope}
            onChange={setScope}
            segments={[
              { value: "here", label: shellMsg("list.scopeHere") },
              { value: "all", label: shellMsg("list.scopeAll") },
            ]}
          />
        </div>
        <Checkbox
          label={shellMsg("update.toggle")}
          checked={checks && app.prefs.checkUpdates}
          onChange={(on) => {
            setChecks(on);
            app.setPrefs({ ...app.prefs, checkUpdates: on });
          }}
          hint={shellMsg("update.note", { host: "inkwarden.invalid" })}
        />
        <Checkbox label={msg("list.sortReverse")} checked={off} onChange={setOff} />
        <Checkbox label={msg("list.pin")} checked disabled onChange={() => {}} />
      </div>
    </Section>
  );
}

function ThemeAndLanguage() {
  const app = useApp();
  const themes: { value: ThemeSetting; label: string }[] = [
    { value: "system", label: msg("settings.themeSystem") },
    { value: "light", label: msg("settings.themeLight") },
    { value: "dark", label: msg("settings.themeDark") },
  ];
  const languages: { value: LanguageSetting; label: string }[] = [
    { value: "system", label: msg("settings.langSystem") },
    { value: "ru", label: "Русский" },
    { value: "en", label: "English" },
  ];
  return (
    <>
      <Select
        label={shellMsg("settings.theme")}
        value={app.prefs.theme}
        options={themes}
        onChange={(theme) => app.setPrefs({ ...app.prefs, theme })}
      />
      <Select
        label={msg("settings.language")}
        value={app.prefs.language}
        options={languages}
        onChange={(language) => app.setPrefs({ ...app.prefs, language })}
      />
    </>
  );
}

function LayersSection({ onOpen }: { onOpen: (open: Open) => void }) {
  const app = useApp();
  const sortMenu = useContextMenu(msg("list.sort"));
  const [sort, setSort] = useState<"updated" | "created" | "title">("updated");
  const [reverse, setReverse] = useState(false);
  const sortItems: MenuItem[] = [
    { label: msg("list.sortUpdated"), checked: sort === "updated", run: () => setSort("updated") },
    { label: msg("list.sortCreated"), checked: sort === "created", run: () => setSort("created") },
    { label: msg("list.sortTitle"), checked: sort === "title", run: () => setSort("title") },
    { separator: true },
    { label: msg("list.sortReverse"), checked: reverse, run: () => setReverse(!reverse) },
  ];
  return (
    <Section title="Dialogs, menus and notices">
      <div class="gallery-line">
        <span data-demo="settings">
          <Button onClick={() => onOpen({ kind: "settings" })}>{msg("settings.title")}</Button>
        </span>
        <span data-demo="restore">
          <Button onClick={() => onOpen({ kind: "restore" })}>{msg("hist.restoreQ")}</Button>
        </span>
        <span data-demo="pin">
          <Button onClick={() => onOpen({ kind: "pin" })}>{shellMsg("lock.setTitle")}</Button>
        </span>
        <span data-demo="signin">
          <Button onClick={() => onOpen({ kind: "signin" })}>{msg("auth.signin")}</Button>
        </span>
        <span data-demo="sort">
          <IconButton
            icon="sort"
            label={msg("list.sort")}
            opensMenu
            expanded={sortMenu.isOpen}
            onClick={(event) => sortMenu.openAt(event.currentTarget as Element, sortItems)}
          />
        </span>
        {sortMenu.view}
      </div>
      <div class="gallery-line" data-demo="notices">
        <Button onClick={() => app.toast(shellMsg("ed.saved"))}>{shellMsg("ed.saved")}</Button>
        <Button
          onClick={() =>
            app.toast(msg("sb.trashedToast", { title: "Travel plans" }), {
              action: { label: msg("common.undo"), run: () => app.toast(msg("trash.restored")) },
            })
          }
        >
          {msg("common.undo")}
        </Button>
        <Button
          variant="danger"
          onClick={() => app.toast(shellMsg("ed.saveFailed", { message: "database is locked" }), { error: true })}
        >
          {shellMsg("ed.saveFailed", { message: "…" })}
        </Button>
      </div>
    </Section>
  );
}

const SEED = ["Travel plans", "Рецепты и заметки о доме, которые стоит сохранить", "Work"];

function RowsSection({ onOpen }: { onOpen: (open: Open) => void }) {
  const app = useApp();
  const menu = useContextMenu();
  const { data: tree } = useQuery(async () => {
    let nodes = await app.services.repo.notebookTree();
    if (nodes.length === 0 && (await app.services.repo.listTrash()).length === 0) {
      for (const title of SEED) await app.services.repo.createNotebook(title);
      nodes = await app.services.repo.notebookTree();
    }
    return nodes;
  }, []);
  const itemsFor = (id: string, title: string): MenuItem[] => [
    { label: shellMsg("nb.rename"), hint: "F2", run: () => onOpen({ kind: "rename", id, title }) },
    { label: shellMsg("nb.nested"), run: () => undefined },
    { separator: true },
    { label: shellMsg("nb.moveToTrash"), danger: true, run: () => onOpen({ kind: "trash", id, title }) },
  ];
  return (
    <Section title="Rows with context menus">
      <ul class="gallery-rows" aria-label={msg("sb.notebooks")}>
        {tree?.map(({ notebook }) => (
          <li key={notebook.id}>
            <button
              type="button"
              class="gallery-row"
              onContextMenu={(event) => menu.openAtPointer(event, itemsFor(notebook.id, notebook.title))}
              onKeyDown={(event) => menu.openFromKey(event, itemsFor(notebook.id, notebook.title))}
            >
              <Icon name="notebook" size={16} />
              <span class="gallery-row-title">{notebook.title}</span>
            </button>
          </li>
        ))}
      </ul>
      {menu.view}
    </Section>
  );
}

function EmptySection() {
  return (
    <Section title="Empty states and details">
      <div class="gallery-empty">
        <EmptyState icon="search" title={msg("search.none")} text={shellMsg("list.noResultsText")}>
          <Button>{shellMsg("list.searchEverywhere")}</Button>
        </EmptyState>
        <EmptyState icon="edit" title={shellMsg("ed.noteOpen")} text={shellMsg("ed.noteOpenText")} />
      </div>
      <TechnicalDetails text="open: file is not a database (SQLITE_NOTADB)" />
    </Section>
  );
}

function SettingsDemo({ onClose }: { onClose: () => void }) {
  const app = useApp();
  const [confirming, setConfirming] = useState(false);
  return (
    <Dialog title={msg("settings.title")} wide onClose={onClose}>
      <div class="gallery-fields">
        <h3 class="gallery-subhead">{msg("settings.appearance")}</h3>
        <ThemeAndLanguage />
        <h3 class="gallery-subhead">{msg("settings.about")}</h3>
        <p class="modal-text">{shellMsg("about.version", { version: "0.2.0" })} · SQLCipher {app.services.info.cipherVersion}</p>
        <div class="gallery-line">
          <Button variant="danger" onClick={() => setConfirming(true)}>
            {msg("trash.emptyLabel")}
          </Button>
        </div>
      </div>
      {confirming && (
        <ConfirmDialog
          title={msg("trash.emptyTitle")}
          text={msg("trash.emptyBody", { count: 3 })}
          confirmLabel={msg("trash.emptyLabel")}
          danger
          onConfirm={onClose}
          onClose={() => setConfirming(false)}
        />
      )}
    </Dialog>
  );
}

