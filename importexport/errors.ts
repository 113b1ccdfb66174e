import { AppError } from "../core/errors";

/**
 * An import that cannot go on. The message is the text the import dialog
 * shows as it stands (already in the interface language where it is one of
 * the fixed texts), unlike other kinds whose message is only for logs.
 */
export class ImportError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "ImportError";
  }
}
