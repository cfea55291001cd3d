// Signs and verifies a message with the installed package.
const vorlan = require('vorlan');

vorlan.ready.then(() => {
  const message = new TextEncoder().encode('hello from vorlan');
  const { publicKey, secretKey } = vorlan.keypair('p-I');
  const signature = vorlan.sign('p-I', message, secretKey);
  vorlan.wipe(secretKey);
  console.log(`signature of ${signature.length} bytes verifies: ${vorlan.verify('p-I', signature, message, publicKey)}`);
});
