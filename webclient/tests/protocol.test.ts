import { describe, expect, it } from 'vitest';
import { pageOptions, parseServerMessage, shapeCommand, socketUrl, type IdSource } from '../src/model/protocol';

const ids = (uuid?: string): IdSource => ({ now: () => 1_700_000_000_000, randomUuid: () => uuid, random: () => 0.25 });

describe('command shaping', () => {
  it.each([
    ['START_FIRST_LOOP_RECORD', 'realtime'],
    ['STOP_FIRST_LOOP_RECORD', 'realtime'],
    ['NEW_RIFF', 'realtime'],
    ['SET_RECORD_FIRST_LOOP_MODE', 'realtime'],
    ['TRIGGER_SECTION', 'realtime'],
    ['PANIC', 'realtime'],
    ['STOP_TRANSPORT_AND_CLEAR', 'realtime'],
    ['FX_PAD', 'realtime'],
    ['SET_VOLUME', 'normal'],
    ['fx_pad', 'normal'],
  ])('%s goes out with priority %s', (type, priority) => {
    expect(shapeCommand({ type }, ids('u')).priority).toBe(priority);
  });

  it('keeps the fields and adds the time stamp and a UUID request id', () => {
    const shaped = shapeCommand({ type: 'SET_VOLUME', channel: 2, value: 0.5 }, ids('9b2c…'));
    expect(shaped).toEqual({
      type: 'SET_VOLUME',
      channel: 2,
      value: 0.5,
      timestamp: 1_700_000_000_000,
      reqId: '9b2c…',
      priority: 'normal',
    });
  });

  it('makes a request id from the time and a random part where UUIDs are missing', () => {
    const reqId = shapeCommand({ type: 'PANIC' }, ids(undefined)).reqId;
    expect(reqId).toMatch(/^req-[0-9a-z]+-[0-9a-z]+$/);
    expect(reqId.split('-')[1]).toBe((1_700_000_000_000).toString(36));
  });
});

describe('addresses', () => {
  it.each([
    [{ hostname: '192.168.1.20', port: '3458' }, 'ws://192.168.1.20:3458/ws'],
    [{ hostname: 'localhost', port: '' }, 'ws://localhost:3456/ws'],
    [{ hostname: 'localhost', port: '5173' }, 'ws://localhost:3456/ws'],
  ])('%o connects to %s', (location, url) => {
    expect(socketUrl(location)).toBe(url);
  });

  it.each([
    ['?player_id=3&v=123', 3, false],
    ['', 1, false],
    ['?player_id=abc', 1, false],
    ['?player_id=2&secondary_instance=true', 2, true],
  ])('page query %s gives player %i', (search, playerId, secondaryInstance) => {
    expect(pageOptions(search)).toEqual({ playerId, secondaryInstance });
  });
});

describe('server messages', () => {
  it.each(['not json', '[1,2]', 'null', '{"type":"SOMETHING_NEW"}', '{"data":1}'])('ignores %s', (text) => {
    expect(parseServerMessage(text)).toBeNull();
  });

  it('reads a known message', () => {
    expect(parseServerMessage('{"type":"PLAYER_JOINED","playerId":2}')).toEqual({ type: 'PLAYER_JOINED', playerId: 2 });
  });
});
