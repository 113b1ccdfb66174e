// A signature-checking S3 fake on 127.0.0.1 for the blob store tests.
// usage: node s3_fake.cjs DIR BUCKET
// Prints {"port":N} once listening; exits when its standard input closes, so
// it never outlives the test that started it.
'use strict';
const S3rver = require('@20minutes/s3rver');

const [directory, bucket] = process.argv.slice(2);
if (!directory || !bucket) {
  process.stderr.write('usage: node s3_fake.cjs DIR BUCKET\n');
  process.exit(2);
}
const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  directory,
  silent: true,
  configureBuckets: [{ name: bucket }],
});
server.run().then(
  (address) => process.stdout.write(JSON.stringify({ port: address.port }) + '\n'),
  (err) => {
    process.stderr.write(`s3 fake: ${err.message}\n`);
    process.exit(1);
  },
);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
