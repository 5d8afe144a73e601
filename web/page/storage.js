// @ts-check
// Keeps the bank in the browser's own storage (IndexedDB), so that a reload or a closed
// tab loses nothing: one record per sound (its name, bytes, undo and redo steps, locks)
// and one for the bank (the order of the sounds and the one selected).
//
// Writes are gathered for WRITE_DELAY_MS, so that a dragged slider writes once per pause
// and not once per step; leaving the page writes at once. A storage that cannot be
// opened, or a write that fails (full, refused), is told through onProblem, and the page
// goes on with the bank in memory; the next write that succeeds tells onProblem(null).
// When a write of several records fails, each sound is written again alone, so that one
// the storage cannot take (too large for what is left) blocks no other: it is told once,
// by name, and tried again, alone, with each later write. The bank's record lists the
// sounds not kept, so that the next visit says which they were.

const DATABASE = "dslrender-editor";
const SCHEMA_VERSION = 1;
const SOUNDS = "sounds";
const BANK = "bank";
const BANK_KEY = "bank";
const WRITE_DELAY_MS = 250;
// Undo and redo steps kept per sound; older ones go, so that a long session cannot
// fill the storage with history.
export const STEPS_KEPT = 500;

/** @typedef {import("./history.js").Step} Step */
/** A sound as it is kept. @typedef {{ id: number, name: string, bytes: Uint8Array, undo: Step[], redo: Step[], locks: string[] }} KeptSound */
/** The bank's record: its order, the selected sound, and the names of the sounds not kept. @typedef {{ order: number[], selected: number | null, notKept: string[] }} BankRecord */

/** @template T @param {IDBRequest<T>} request @returns {Promise<T>} */
const asPromise = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// A storage that neither opens nor fails within this time is taken as refused, so that
// the page starts all the same.
const OPEN_TIMEOUT_MS = 5000;

/** @returns {Promise<IDBDatabase>} */
function openDatabase() {
  return new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error("the browser's storage did not answer")), OPEN_TIMEOUT_MS);
    const request = indexedDB.open(DATABASE, SCHEMA_VERSION);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(SOUNDS)) database.createObjectStore(SOUNDS, { keyPath: "id" });
      if (!database.objectStoreNames.contains(BANK)) database.createObjectStore(BANK);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("another tab holds an older version of the storage open"));
  });
}

/** @param {unknown} error */
const describe = (error) => (error instanceof Error || error instanceof DOMException
  ? (error.name === "QuotaExceededError" ? "the browser's storage for this page is full" : error.message || error.name)
  : "unknown reason");

/** @param {Step[]} list */
const steps = (list) => list.slice(-STEPS_KEPT).map(({ bytes, name }) => ({ bytes, name }));
/** @param {KeptSound} sound @returns {KeptSound} */
const record = (sound) => ({ id: sound.id, name: sound.name, bytes: sound.bytes, undo: steps(sound.undo), redo: steps(sound.redo),
  locks: [...(sound.locks || [])] });

// Opens the storage and reads what it holds: { sounds (in the bank's order), selected },
// or null sounds when nothing could be read. Never throws.
/** @param {(problem: string | null) => void} onProblem */
export async function open(onProblem) {
  /** @type {IDBDatabase | null} */
  let database = null;
  try {
    database = await openDatabase();
  } catch (error) {
    onProblem(`Your sounds cannot be kept in this browser (${describe(error)}): they last until the page closes. Save all keeps them as a .zip.`);
  }

  /** @type {Set<number>} */
  const dirty = new Set(); // ids of sounds to write
  /** @type {Set<number>} */
  const removed = new Set();
  let bankDirty = false;
  /** @type {{ order: number[], selected: number | null }} */
  let bankState = { order: [], selected: null };
  /** @type {Map<number, KeptSound>} */
  let soundsById = new Map();
  /** @type {ReturnType<typeof setTimeout> | 0} */
  let timer = 0;
  let writing = Promise.resolve();
  let failing = false;   // the last write of the bank's record or a removal failed
  /** @type {Map<number, string>} */
  const notKept = new Map(); // id -> name of each sound whose own write failed
  /** @type {string | null} */
  let told = null; // what the writes told onProblem last
  let recordedNotKept = ""; // the names not kept, as the bank's record holds them

  /**
   * One transaction: sounds put, ids removed, the bank's record put (when given).
   * Resolves with null once it is written, or with the error that ended it.
   * @param {IDBDatabase} into @param {KeptSound[]} sounds @param {number[]} gone @param {BankRecord | null} bank
   * @returns {Promise<unknown>}
   */
  function transact(into, sounds, gone, bank) {
    return new Promise((resolve) => {
      /** @type {IDBTransaction | null} */
      let transaction = null;
      try {
        transaction = into.transaction([SOUNDS, BANK], "readwrite");
        const store = transaction.objectStore(SOUNDS);
        sounds.forEach((each) => store.put(each));
        gone.forEach((id) => store.delete(id));
        if (bank) transaction.objectStore(BANK).put(bank, BANK_KEY);
      } catch (error) {
        if (transaction) transaction.abort();
        resolve(error || new Error("unknown reason"));
        return;
      }
      const done = transaction;
      done.oncomplete = () => resolve(null);
      done.onabort = () => resolve(done.error || new Error("the write was cut short"));
    });
  }

  // Tells what is not kept now (when it is not what was told already).
  /** @param {unknown} error */
  function tell(error) {
    const names = [...notKept.values()].join(", ");
    const text = failing
      ? `Your latest changes could not be kept in this browser (${describe(error)}): the page goes on, and Save all keeps them as a .zip.`
      : notKept.size ? `Not kept in this browser (${describe(error)}): ${names}; the other sounds are kept, and Save all keeps them all as a .zip.`
        : null;
    if (text !== told) onProblem(text);
    told = text;
  }

  /**
   * Writes sounds one by one, each on its own; returns the last error, or null.
   * @param {IDBDatabase} into @param {KeptSound[]} sounds
   */
  async function writeAlone(into, sounds) {
    /** @type {unknown} */
    let error = null;
    for (const each of sounds) {
      const problem = await transact(into, [each], [], null);
      if (problem) notKept.set(each.id, each.name);
      else notKept.delete(each.id);
      error = problem || error;
    }
    return error;
  }

  /** @param {IDBDatabase} into @param {KeptSound[]} sounds @param {number[]} gone @param {BankRecord | null} bank */
  async function writeNow(into, sounds, gone, bank) {
    const inBatch = new Set(sounds.map((each) => each.id));
    // The sounds not kept so far are tried again, each alone, so that one the storage
    // cannot take holds back nothing else.
    /** @type {KeptSound[]} */
    const retried = [];
    for (const id of [...notKept.keys()]) {
      const sound = inBatch.has(id) ? null : soundsById.get(id);
      if (sound) retried.push(record(sound));
      else if (!inBatch.has(id)) notKept.delete(id);
    }
    let error = await transact(into, sounds, gone, bank);
    if (error) {
      error = (await writeAlone(into, sounds)) || error;
      const rest = bank && { ...bank, notKept: [...notKept.values()] };
      const problem = await transact(into, [], gone, rest);
      failing = problem !== null;
      if (failing) {
        gone.forEach((id) => removed.add(id));
        if (bank) bankDirty = true;
        error = problem;
      } else if (rest) recordedNotKept = rest.notKept.join("\n");
    } else {
      sounds.forEach((each) => notKept.delete(each.id));
      failing = false;
      if (bank) recordedNotKept = bank.notKept.join("\n");
    }
    error = (await writeAlone(into, retried)) || error;
    tell(error);
    // The bank's record lists what is not kept, for the next visit to tell.
    if (!failing && [...notKept.values()].join("\n") !== recordedNotKept) {
      bankDirty = true;
      later();
    }
  }

  function write() {
    clearTimeout(timer);
    timer = 0;
    if (!database || (!dirty.size && !removed.size && !bankDirty)) return writing;
    const into = database;
    /** @type {KeptSound[]} */
    const sounds = [];
    for (const id of dirty) {
      const sound = soundsById.get(id);
      if (sound) sounds.push(record(sound));
    }
    const gone = [...removed];
    gone.forEach((id) => notKept.delete(id));
    /** @type {BankRecord | null} */
    const bank = bankDirty ? { ...bankState, order: [...bankState.order], notKept: [] } : null;
    dirty.clear();
    removed.clear();
    bankDirty = false;
    writing = writing.then(() => {
      if (bank) bank.notKept = [...notKept.entries()].filter(([id]) => !sounds.some((each) => each.id === id)).map(([, name]) => name);
      return writeNow(into, sounds, gone, bank);
    });
    return writing;
  }

  const later = () => {
    if (!timer) timer = setTimeout(write, WRITE_DELAY_MS);
  };

  /** @type {{ sounds: KeptSound[] | null, selected: number | null }} */
  let saved = { sounds: null, selected: null };
  if (database) {
    try {
      const transaction = database.transaction([SOUNDS, BANK], "readonly");
      const [all, bank] = /** @type {[KeptSound[], { order?: unknown, selected?: number | null, notKept?: unknown } | undefined]} */ (await Promise.all([
        asPromise(transaction.objectStore(SOUNDS).getAll()), asPromise(transaction.objectStore(BANK).get(BANK_KEY))]));
      const byId = new Map(all.map((each) => [each.id, each]));
      /** @type {number[]} */
      const order = bank && Array.isArray(bank.order) ? bank.order.filter((id) => byId.has(id)) : [];
      // A sound written without its bank record (a write cut short) still comes back, last.
      for (const each of all) if (!order.includes(each.id)) order.push(each.id);
      saved = { sounds: order.map((id) => /** @type {KeptSound} */ (byId.get(id))), selected: bank && bank.selected !== undefined ? bank.selected : null };
      const lost = bank && Array.isArray(bank.notKept) ? bank.notKept.filter((name) => typeof name === "string") : [];
      if (lost.length) {
        onProblem(`Not kept from your last visit, as the browser's storage could not take ${lost.length === 1 ? "it" : "them"}: ${lost.join(", ")}.`);
      }
    } catch (error) {
      onProblem(`Your kept sounds could not be read (${describe(error)}): the page starts afresh.`);
    }
  }
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "hidden") write(); });
  window.addEventListener("pagehide", write);

  return {
    saved,
    available: database !== null,
    // sounds: the bank's sounds in order, each { id, name, bytes, undo, redo, locks }.
    /** @param {KeptSound[]} sounds @param {number | null} selected */
    bankChanged(sounds, selected) {
      soundsById = new Map(sounds.map((each) => [each.id, each]));
      bankState = { order: sounds.map((each) => each.id), selected };
      bankDirty = true;
      later();
    },
    /** @param {KeptSound} sound */
    soundChanged(sound) {
      soundsById.set(sound.id, sound);
      removed.delete(sound.id);
      dirty.add(sound.id);
      later();
    },
    /** @param {number} id */
    soundRemoved(id) {
      dirty.delete(id);
      removed.add(id);
      later();
    },
    // Writes what is waiting now; resolves once it is written (or has failed).
    flush: write,
  };
}
