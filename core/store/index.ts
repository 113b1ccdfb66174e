export * from "./item";
export * from "./localStore";
export { initRandom, type RandomBytes } from "./random";
export { SCHEMA_VERSION } from "./schema";
export * from "./types";
