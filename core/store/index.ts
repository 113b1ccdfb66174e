export * from "./item";
export * from "./localStore";
export { initRandom, type RandomBytes } from "./random";
export { SCHEMA_VERSION } from "./schema";
export * from "./types";
export * from "./notesRepo";
export { TRASH_RETENTION_MS } from "./trash";
export { REVISION_SPACING_MS } from "./revisions";
