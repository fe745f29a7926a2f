#ifndef QEV_BACKUP_XLATEMEDIA_H
#define QEV_BACKUP_XLATEMEDIA_H

// A media stream of a backup: something a backup image or an archived log
// file is read from. The base is a stream that holds nothing: it reads no
// bytes, is never open and never bad.
class XlateMedia {
 public:
  virtual ~XlateMedia() {}

  // Ends the stream with an action; the last return code.
  virtual int Close(int) { return 0; }
  virtual int GetRC() { return 0; }
  virtual long GetReadCount() { return 0; }
  virtual unsigned char GetType() { return m_cType; }
  virtual bool IsBad() { return false; }
  virtual bool IsOpen() { return false; }
  // Reads up to n bytes; the count read.
  virtual long Read(char*, long) { return 0; }

 protected:
  unsigned char m_cType = 0;
};

#endif
