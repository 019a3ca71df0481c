// The audit chain of an archived match: every hash recomputed, every link to the one before.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

export function assertUnbrokenChain(events) {
  assert.ok(events.length > 0);
  events.forEach((e, i) => {
    const input = [e.eventId, e.matchId, e.sequence, e.round, e.kind, e.detail, e.actor, e.rulePackId, e.previousHash, e.utc].join('|');
    assert.equal(e.eventHash, crypto.createHash('sha256').update(input, 'utf8').digest('hex'), `hash of event ${e.sequence}`);
    assert.equal(e.previousHash, i === 0 ? '' : events[i - 1].eventHash, `link of event ${e.sequence}`);
    if (i > 0) assert.equal(e.sequence, events[i - 1].sequence + 1);
  });
}
