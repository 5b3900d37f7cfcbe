import type { RiffSummary } from './protocol';

// The client holds the riffs it has seen, oldest first: the newest ones that the state carries
// (its "window") and, before them, the older ones it paged in.

export interface RiffList {
  riffs: RiffSummary[];
  total: number;
}

export const emptyRiffList: RiffList = { riffs: [], total: 0 };

/**
 * Takes in a new window of the newest riffs. Riffs that the window pushed out stay as older
 * riffs; when more older riffs are held than the total leaves room for, some were deleted, and
 * the older ones are dropped so that paging fetches them afresh.
 */
export function mergeWindow(list: RiffList, window: RiffSummary[], total: number): RiffList {
  if (window.length === 0) return { riffs: [], total };
  const firstOfWindow = list.riffs.findIndex((riff) => riff.id === window[0].id);
  const windowIds = new Set(window.map((riff) => riff.id));
  let older = firstOfWindow >= 0 ? list.riffs.slice(0, firstOfWindow) : list.riffs;
  older = older.filter((riff) => !windowIds.has(riff.id));
  if (older.length > total - window.length) older = [];
  return { riffs: [...older, ...window], total };
}

/** Takes in a page of older riffs; a page that does not join onto what is held is ignored. */
export function mergePage(list: RiffList, offset: number, total: number, page: RiffSummary[]): RiffList {
  if (offset !== list.riffs.length) return { ...list, total };
  const held = new Set(list.riffs.map((riff) => riff.id));
  const fresh = page.filter((riff) => !held.has(riff.id));
  return { riffs: [...fresh, ...list.riffs], total };
}

export function removeRiff(list: RiffList, id: string): RiffList {
  const riffs = list.riffs.filter((riff) => riff.id !== id);
  return { riffs, total: Math.max(riffs.length, list.total - (riffs.length < list.riffs.length ? 1 : 0)) };
}

/** Whether the server holds riffs older than those the client has. */
export function hasOlder(list: RiffList): boolean {
  return list.riffs.length < list.total;
}

/**
 * The slots of a riff that hold a layer. The summary's lists may run over empty slots too: the playing
 * riff's content mask says which hold audio, another riff's peaks do (an empty slot's are silent), and
 * without either the first `layers` slots are taken.
 */
export function filledSlots(riff: RiffSummary, peaks: readonly (readonly number[])[] | undefined, contentMask?: number): number[] {
  const slots = Math.max(riff.layerPlayerIds.length, peaks?.length ?? 0, riff.layers);
  const all = Array.from({ length: Math.min(slots, 8) }, (_, slot) => slot);
  if (contentMask !== undefined) return all.filter((slot) => (contentMask & (1 << slot)) !== 0);
  if (peaks && peaks.length > 0) return all.filter((slot) => peaks[slot]?.some((peak) => peak > 0) ?? false);
  return all.slice(0, riff.layers);
}
