-- The phone book's data file: one row per contact, nine text columns in this order.
-- SQLite's rowid gives the table order; the program never reads a key of its own.
-- The limits below are what a save that the store refuses reports to the user.
PRAGMA journal_mode = DELETE;

CREATE TABLE data (
    CNAME   TEXT CHECK (length(CNAME)   <= 255),
    ENAME   TEXT CHECK (length(ENAME)   <= 255),
    SEX     TEXT CHECK (length(SEX)     <= 255),
    BDAY    TEXT CHECK (length(BDAY)    <= 255),
    ADDRESS TEXT CHECK (length(ADDRESS) <= 255),
    TP      TEXT CHECK (length(TP)      <= 255),
    EMAIL   TEXT CHECK (length(EMAIL)   <= 255),
    ICQ     TEXT CHECK (length(ICQ)     <= 255),
    REMARK  TEXT CHECK (length(REMARK)  <= 65535)
);

-- Searches compare a whole value without regard to ASCII letter case; these indexes let
-- them seek instead of scanning.
CREATE INDEX data_cname ON data (CNAME COLLATE NOCASE);
CREATE INDEX data_ename ON data (ENAME COLLATE NOCASE);
CREATE INDEX data_tp    ON data (TP    COLLATE NOCASE);
CREATE INDEX data_email ON data (EMAIL COLLATE NOCASE);
CREATE INDEX data_icq   ON data (ICQ   COLLATE NOCASE);
